#!/usr/bin/env python3
"""One list of Debian packages: what .ci/run installs is what the README tells a newcomer to
install (the quick start's two commands, and the line for the checks only CI runs), and every
program the tests and scripts call comes from one of those packages or from Debian's base.

A program found on this machine is traced to its package with dpkg; one that is not installed
here cannot be traced and is left out (the tests that need it skip or fail on their own).

usage: package_lists_check.py SOURCE_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE = None
SKIPPED = 77


def read(path):
    with open(path) as f:
        return f.read()


def apt_installs(text):
    """The packages of each `apt-get install` command in `text`, a list of lists."""
    text = text.replace("\\\n", " ")
    found = []
    for match in re.finditer(r"apt-get install((?: +[-\w.+=/*]+)+)", text):
        # Options, and package files such as ./korvell_*.deb, are not names of packages.
        found.append([w for w in match.group(1).split() if not w.startswith("-") and "/" not in w])
    return found


def readme_sections():
    """{heading: text} of README.md's sections, by their headings of any level."""
    sections, heading = {}, ""
    for line in read(os.path.join(SOURCE, "README.md")).splitlines(keepends=True):
        if re.match(r"#+ ", line):
            heading = line.strip("# \n").lower()
        sections[heading] = sections.get(heading, "") + line
    return sections


class Lists(unittest.TestCase):
    def test_ci_installs_what_the_readme_says(self):
        sections = readme_sections()
        quick = [text for heading, text in sections.items() if "quick start" in heading]
        self.assertEqual(len(quick), 1, "README.md has one quick start section")
        fences = re.findall(r"```sh\n(.*?)```", quick[0], re.S)
        self.assertEqual(len(fences), 2, "the quick start is two commands: build and run, then test")
        for fence in fences:
            self.assertEqual(len(fence.strip().splitlines()), 1, "each command is one line to copy")
        readme = set(p for text in sections.values() for install in apt_installs(text) for p in install)
        ci = set(p for install in apt_installs(read(os.path.join(SOURCE, ".ci", "run"))) for p in install)
        self.assertTrue(ci and readme)
        self.assertEqual(sorted(ci - readme), [], ".ci/run installs these, the README does not")
        self.assertEqual(sorted(readme - ci), [], "the README installs these, .ci/run does not")
        # Building and running needs nothing of the test command's list.
        run_list, test_list = (set(p for i in apt_installs(f) for p in i) for f in fences)
        self.assertTrue(run_list and test_list)
        self.assertEqual(run_list & test_list, set())

    def test_every_program_the_tests_call_is_installed_by_the_lists(self):
        if not (shutil.which("dpkg-query") and shutil.which("apt-cache")):
            self.skipTest("not a Debian system")
        listed = set(p for text in readme_sections().values() for i in apt_installs(text) for p in i)
        # What the listed packages bring along, as CI installs them: without recommendations.
        closure = subprocess.run(
            ["apt-cache", "depends", "--recurse", "--installed", "--no-recommends", "--no-suggests",
             "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"] + sorted(listed),
            capture_output=True, text=True, timeout=120).stdout
        brought = listed | set(line.strip() for line in closure.splitlines() if not line.startswith(" "))
        brought |= set(re.findall(r"^\s+(?:Pre)?Depends: <?([^\s>:]+)", closure, re.M))

        programs = set()
        sources = glob.glob(os.path.join(SOURCE, "tests", "*.py")) + glob.glob(os.path.join(SOURCE, "docs", "*.sh")) + \
            glob.glob(os.path.join(SOURCE, "cmake", "*.cmake")) + \
            [os.path.join(SOURCE, "tests", "CMakeLists.txt"), os.path.join(SOURCE, "fuzz", "run.sh")]
        for path in sources:
            text = read(path)
            programs |= set(re.findall(r"""(?:shutil\.which\(|(?:run|Popen|check_output)\(\[)\s*["']([A-Za-z][\w.+-]*)["']""",
                                       text))
            programs |= set(re.findall(r"""\[\s*["']([a-z][\w.+-]*)["']\s*,""", text))
            programs |= set(re.findall(r"find_program\(\w+ ([\w.+-]+)", text))
            programs |= set(re.findall(r"COMMAND ([a-z][\w.+-]+) ", text))
        missing = []
        for program in sorted(programs):
            path = shutil.which(program)
            if not path:
                continue
            package = owner(path)
            if package is None or package in brought or priority(package) == "required":
                continue
            missing.append("%s (%s, from %s)" % (program, path, package))
        self.assertEqual(missing, [], "programs the tests call whose packages no list installs")


def owner(path):
    """The package that installed `path`, through symbolic links and the merged /usr."""
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/")):
            if p.startswith(a):
                candidates.append(b + p[len(a):])
            elif p.startswith(b):
                candidates.append(a + p[len(b):])
    for p in candidates:
        out = subprocess.run(["dpkg-query", "-S", p], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if not line.startswith("diversion"):
                return line.split(":")[0].split(",")[0].strip()
    return None


def priority(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Priority}", package], capture_output=True, text=True).stdout


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SOURCE = sys.argv[1]
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
