#!/usr/bin/env python3
"""The X screensaver daemon (Debian's xscreensaver) on Xvfb starts the installed hack from its
configuration: the line with the quoted label, the hack found where it is installed
(libexec/xscreensaver), a picture drawn, and the hack gone again when the saver deactivates, with no line of its own
in the daemon's log.

The daemon refuses to start hacks as root, so it runs as nobody with a home of its own.

usage: screensaver_end_to_end.py BUILD_DIR CMAKE      (status 77: no xscreensaver, skipped)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_end_to_end  # noqa: E402

BUILD = CMAKE = None
SKIPPED = 77
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def start_xvfb():
    return window_end_to_end.start_xvfb(800, 600)


def hacks_running(name="korvell", program=None):
    """Pids of processes of that name run by nobody; with `program`, only those running it (so
    that another korvell of nobody's on the machine is none of this test's)."""
    nobody = int(subprocess.run(["id", "-u", "nobody"], capture_output=True, text=True).stdout)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                comm = f.read().strip()
            if comm == name and os.stat("/proc/%s" % pid).st_uid == nobody:
                if program and os.path.realpath("/proc/%s/exe" % pid) != os.path.realpath(program):
                    continue
                found.append(int(pid))
        except OSError:
            continue
    return found


def wait_for(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class Daemon(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="korvell-saver-")
        os.chmod(self.scratch, 0o755)
        self.prefix = os.path.join(self.scratch, "prefix")
        p = subprocess.run([CMAKE, "--install", BUILD, "--prefix", self.prefix], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home)
        with open(os.path.join(self.home, ".xscreensaver"), "w") as f:
            f.write('mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\n'
                    'programs: \\\n  "KORVELL"  korvell --root \\n\\\n\n')
        for folder, _, files in os.walk(self.home):
            os.chown(folder, *self.nobody())
            for name in files:
                os.chown(os.path.join(folder, name), *self.nobody())
        self.xvfb, self.display = start_xvfb()
        self.env = {"PATH": os.path.join(self.prefix, "libexec", "xscreensaver") + ":/usr/bin:/bin",
                    "HOME": self.home, "DISPLAY": self.display, "LANG": "C.UTF-8"}
        self.daemon = None

    def tearDown(self):
        if self.daemon and self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.communicate()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    @staticmethod
    def nobody():
        ids = subprocess.run(["id", "-u", "nobody"], capture_output=True, text=True).stdout, subprocess.run(
            ["getent", "group", "nogroup"], capture_output=True, text=True).stdout.split(":")[2]
        return int(ids[0]), int(ids[1])

    def command(self, *args):
        return subprocess.run(AS_NOBODY + ["xscreensaver-command", *args], env=self.env, capture_output=True,
                              text=True, timeout=30)

    def test_two_screens_show_two_pictures(self):
        # One hack a screen, on the simulated clock from the same time: all that tells them
        # apart is their window. Each leaves its last picture behind, named by its pid.
        shots = os.path.join(self.scratch, "shots")
        os.mkdir(shots)
        os.chown(shots, *self.nobody())
        with open(os.path.join(self.home, ".xscreensaver"), "w") as f:
            f.write('mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\n'
                    'programs: \\\n  "KORVELL"  korvell --root --start-time 12:00:00 --frames 300 '
                    '--screenshot %s/shot-$$.png \\n\\\n\n' % shots)
        os.chown(os.path.join(self.home, ".xscreensaver"), *self.nobody())
        self.xvfb.terminate()
        self.xvfb.wait()
        self.xvfb, self.display = window_end_to_end.start_xvfb(800, 600, extra=("-screen", "1", "800x600x24"))
        self.env["DISPLAY"] = self.display
        self.daemon = subprocess.Popen(AS_NOBODY + ["xscreensaver", "--no-splash"], env=self.env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.home)
        self.assertTrue(wait_for(lambda: self.command("-activate").returncode == 0, 20),
                        "the daemon did not take -activate")
        # A screenshot is renamed into place once complete: one there is whole.
        pictures = wait_for(lambda: len([n for n in os.listdir(shots) if n.endswith(".png")]) >= 2 and [
            n for n in os.listdir(shots) if n.endswith(".png")], 30)
        self.assertTrue(pictures, "no two screenshots: %r" % os.listdir(shots))
        contents = [open(os.path.join(shots, name), "rb").read() for name in sorted(pictures)]
        self.assertEqual(len(contents), 2)
        self.assertNotEqual(contents[0], contents[1], "both screens drew the same picture")

    def test_the_daemon_runs_the_installed_hack(self):
        ours = lambda: hacks_running(program=os.path.join(self.prefix, "bin", "korvell"))  # noqa: E731
        self.assertEqual(ours(), [], "a korvell of nobody's is running already")
        self.daemon = subprocess.Popen(AS_NOBODY + ["xscreensaver", "--no-splash"], env=self.env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.home)
        activated = wait_for(lambda: self.command("-activate").returncode == 0, 20)
        self.assertTrue(activated, "the daemon did not take -activate")
        hacks = wait_for(ours, 20)
        self.assertEqual(len(hacks), 1, "the daemon started no korvell")
        with open("/proc/%d/cmdline" % hacks[0], "rb") as f:
            self.assertEqual(f.read().split(b"\0")[1:2], [b"--root"])
        with open("/proc/%d/environ" % hacks[0], "rb") as f:
            self.assertIn(b"XSCREENSAVER_WINDOW=", f.read())
        # The installed one: the link in libexec/xscreensaver, to the installed program.
        self.assertEqual(os.path.realpath("/proc/%d/exe" % hacks[0]),
                         os.path.realpath(os.path.join(self.prefix, "bin", "korvell")))
        if shutil.which("import"):
            def drawn():
                shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                                      capture_output=True, timeout=30).stdout
                return shot and shot.count(b"\0") < len(shot) - 300 and shot
            time.sleep(1.5)
            self.assertTrue(wait_for(drawn, 10), "nothing drawn on the screen")
        self.assertEqual(self.command("-deactivate").returncode, 0)
        self.assertTrue(wait_for(lambda: not ours(), 10), "korvell still runs after -deactivate")
        # The daemon ends the hack with SIGTERM and takes its window away: an end the hack says
        # nothing of in the daemon's log (its standard error).
        self.daemon.terminate()
        _, log = self.daemon.communicate(timeout=10)
        self.assertNotIn(b"korvell:", log, log.decode(errors="replace"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BUILD, CMAKE = sys.argv[1:]
    missing = [p for p in ("xscreensaver", "xscreensaver-command", "setpriv", "Xvfb") if not shutil.which(p)]
    if missing or os.geteuid() != 0:
        print("skipped: %s" % (", ".join(missing) if missing else "needs root to run the daemon as nobody"))
        sys.exit(SKIPPED)
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
