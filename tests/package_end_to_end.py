#!/usr/bin/env python3
"""The Debian package, built as the README says (Release, prefix /usr, target `package`) in a
folder of its own, and its contents checked: Debian's layout for a game, the fields, stripped
binaries without RPATH, the icon the program drew, the copyright and changelog, the AppStream
file (appstreamcli, when installed), lintian (when installed), and the unpacked program run.

usage: package_end_to_end.py SOURCE_DIR WORK_DIR CMAKE      (status 77: no dpkg-deb, skipped)
"""
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = WORK = CMAKE = None
SKIPPED = 77
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def read(path):
    with open(path) as f:
        return f.read()


def open_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def multiarch():
    if shutil.which("dpkg-architecture"):
        return run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()
    return run(["gcc", "-print-multiarch"]).stdout.strip()


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = os.path.join(WORK, "build")
        configure = run([CMAKE, "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                         "-DCMAKE_INSTALL_PREFIX=/usr", "-DKORVELL_TESTS=OFF"])
        assert configure.returncode == 0, configure.stdout + configure.stderr
        made = run([CMAKE, "--build", build, "-j%d" % (os.cpu_count() or 2), "--target", "package"])
        assert made.returncode == 0, made.stdout[-3000:] + made.stderr
        cls.build = build
        cls.version = re.search(r"project\(korvell VERSION ([0-9.]+)", read(os.path.join(SOURCE, "CMakeLists.txt"))).group(1)
        cls.arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        cls.deb = os.path.join(build, "korvell_%s_%s.deb" % (cls.version, cls.arch))
        assert os.path.isfile(cls.deb), "no %s among %s" % (cls.deb, glob.glob(os.path.join(build, "*.deb")))
        cls.root = tempfile.mkdtemp(dir=WORK)
        extract = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert extract.returncode == 0, extract.stderr
        cls.libdir = "usr/lib/%s/korvell" % multiarch()
        cache = read(os.path.join(build, "CMakeCache.txt"))
        cls.appstream_id = re.search(r"^KORVELL_APPSTREAM_ID:STRING=(.*)$", cache, re.M).group(1)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_fields(self):
        self.assertEqual([self.field(f) for f in ("Package", "Version", "Architecture", "Section", "Priority")],
                         ["korvell", self.version, self.arch, "games", "optional"])
        depends, recommends = self.field("Depends"), self.field("Recommends")
        # The program's own libraries and its display modules' are needed: installed without
        # recommended packages, the window must still open. The WebP recorder's is only
        # recommended, and the GIF encoder and the parts of the C++ library used are the
        # program's own.
        for library in ("libc6", "libpng16-16"):
            self.assertIn(library, depends)
        for library in ("libwebp", "libgif", "libstdc++6"):
            self.assertNotIn(library, depends)
        self.assertIn("libwebpmux3", recommends)
        modules = [os.path.basename(m) for m in glob.glob(self.path(self.libdir + "/*.so"))]
        if "korvell-sdl.so" in modules:
            self.assertIn("libsdl2-2.0-0", depends)
        if "korvell-x11.so" in modules:
            self.assertIn("libx11-6", depends)
        if "korvell-drm.so" in modules:
            self.assertIn("libdrm2", depends)
        if "korvell-terminal.so" in modules:
            self.assertIn("libsixel1", depends)
            self.assertIn("libchafa0", depends)
        if "korvell-wayland.so" in modules:
            self.assertIn("libwayland-client0", depends)
        self.assertRegex(self.field("Maintainer"), r"^.+ <[^@ ]+@[^@ ]+>$")
        self.assertTrue(self.field("Description").startswith("animated pattern display"))

    def test_layout(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout
        files = sorted(re.sub(r"^\./", "", line.split()[-1]) for line in listing.splitlines() if line.startswith("-"))
        expected = ["usr/games/korvell",
                    "usr/share/applications/korvell.desktop",
                    "usr/share/doc/korvell/changelog.gz",
                    "usr/share/doc/korvell/copyright",
                    "usr/share/man/man6/korvell.6.gz",
                    "usr/share/metainfo/%s.metainfo.xml" % self.appstream_id,
                    "usr/share/xscreensaver/config/korvell.xml"]
        expected += ["usr/share/icons/hicolor/%dx%d/apps/korvell.png" % (s, s) for s in ICON_SIZES]
        modules = [f for f in files if f.startswith(self.libdir + "/")]
        self.assertTrue(modules, "no display module under /%s" % self.libdir)
        self.assertEqual(sorted(f for f in files if f not in modules), sorted(expected))
        for line in listing.splitlines():
            self.assertIn(" root/root ", line)
            mode = line.split()[0]
            self.assertIn(mode, ("drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x", "lrwxrwxrwx"), line)
        self.assertTrue(os.access(self.path("usr/games/korvell"), os.X_OK))
        # The screensaver's hack: the one link, relative, to the program.
        links = [line.split()[-3:] for line in listing.splitlines() if line.startswith("l")]
        self.assertEqual(links, [["./usr/libexec/xscreensaver/korvell", "->", "../../games/korvell"]])
        self.assertEqual(self.field("Suggests"), "xscreensaver")

    def test_binaries_are_stripped_and_have_no_rpath(self):
        for binary in ["usr/games/korvell"] + [self.libdir + "/" + m for m in os.listdir(self.path(self.libdir))]:
            sections = run(["readelf", "-S", "-W", self.path(binary)]).stdout
            self.assertNotIn(".symtab", sections, binary)
            self.assertNotIn(".debug_", sections, binary)
            dynamic = run(["readelf", "-d", "-W", self.path(binary)]).stdout
            self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)", binary)

    def test_the_unpacked_program_runs_and_finds_its_modules(self):
        program = self.path("usr/games/korvell")
        version = run([program, "--version"])
        self.assertEqual((version.returncode, version.stdout), (0, "korvell %s\n" % self.version))
        shot = self.path("shot.png")
        p = run([program, "--headless", "--start-time", "12:00:00", "--frames", "5", "--screenshot", shot],
                stdin=subprocess.DEVNULL)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertEqual(png_size(shot), (640, 480))
        if os.path.exists(self.path(self.libdir + "/korvell-x11.so")):
            # No display to open: the module itself is found and loaded, the window is not.
            env = dict(os.environ, DISPLAY=":4711")
            env.pop("WAYLAND_DISPLAY", None)
            p = run([program, "--frames", "1"], stdin=subprocess.DEVNULL, env=env)
            self.assertEqual(p.returncode, 3, p.stderr)
            self.assertNotIn("module", p.stderr)

    def test_desktop_entry_and_icon(self):
        entry = dict(line.split("=", 1) for line in read(self.path("usr/share/applications/korvell.desktop")).splitlines()
                     if "=" in line)
        self.assertEqual(entry["Icon"].strip(), "korvell")
        for size in ICON_SIZES:
            icon = self.path("usr/share/icons/hicolor/%dx%d/apps/korvell.png" % (size, size))
            self.assertEqual(png_size(icon), (size, size))
        # The 128 icon is the program's picture pixel for pixel: a handful of its colours.
        if shutil.which("convert"):
            text = run(["convert", self.path("usr/share/icons/hicolor/128x128/apps/korvell.png"),
                        "-unique-colors", "txt:-"]).stdout
            colours = len([line for line in text.splitlines() if not line.startswith("#")])
            self.assertGreaterEqual(colours, 5)
            self.assertLessEqual(colours, 16)

    def test_copyright_and_changelog(self):
        copyright_text = read(self.path("usr/share/doc/korvell/copyright"))
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"\nCopyright: .*The KORVELL developers\n")
        self.assertIn("No licence has been chosen yet.", copyright_text)
        changelog = gzip.decompress(open_bytes(self.path("usr/share/doc/korvell/changelog.gz"))).decode()
        self.assertTrue(changelog.startswith("korvell (%s) " % self.version), changelog.splitlines()[0])
        page = gzip.decompress(open_bytes(self.path("usr/share/man/man6/korvell.6.gz"))).decode()
        self.assertTrue(page.startswith(".TH KORVELL 6 "))
        self.assertIn('"korvell %s"' % self.version, page.splitlines()[0])

    def test_appstream(self):
        metainfo = self.path("usr/share/metainfo/%s.metainfo.xml" % self.appstream_id)
        text = read(metainfo)
        self.assertIn("<id>%s</id>" % self.appstream_id, text)
        self.assertIn('<release version="%s"' % self.version, text)
        self.assertIn('<launchable type="desktop-id">korvell.desktop</launchable>', text)
        self.assertIn("<binary>korvell</binary>", text)
        self.assertRegex(text, r"<screenshot type=\"default\">\s*<caption>[^<]+</caption>\s*<image>https://")
        # The README's pictures, and a release for each entry of the changelog.
        pictures = sorted(os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, "docs", "*.png")))
        self.assertEqual(sorted(re.findall(r"<image>[^<]*/docs/([^/<]+)</image>", text)), pictures)
        changelog = read(os.path.join(SOURCE, "packaging", "changelog"))
        self.assertEqual(re.findall(r'<release version="([^"]+)"', text),
                         re.findall(r"^korvell \(([^)]+)\)", changelog, re.M))
        if shutil.which("appstreamcli"):
            check = run(["appstreamcli", "validate", "--no-net", metainfo])
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_lintian_finds_no_error_and_the_binaries_are_hardened(self):
        if not shutil.which("lintian"):
            self.skipTest("no lintian")
        check = run(["lintian", "--tag-display-limit", "0", self.deb])
        errors = [line for line in check.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], check.stdout)
        self.assertNotIn("hardening-", check.stdout)
        print(check.stdout, end="")

    def test_reproducible_package_and_source_tarball(self):
        # A second build in another folder, later: the same package and tarball byte for byte.
        other = os.path.join(WORK, "build-again")
        shutil.rmtree(other, ignore_errors=True)
        configure = run([CMAKE, "-S", SOURCE, "-B", other, "-DCMAKE_BUILD_TYPE=Release",
                         "-DCMAKE_INSTALL_PREFIX=/usr", "-DKORVELL_TESTS=OFF"])
        self.assertEqual(configure.returncode, 0, configure.stderr)
        made = run([CMAKE, "--build", other, "-j%d" % (os.cpu_count() or 2), "--target", "package"])
        self.assertEqual(made.returncode, 0, made.stdout[-3000:] + made.stderr)
        self.assertEqual(open_bytes(os.path.join(other, os.path.basename(self.deb))), open_bytes(self.deb),
                         "two builds of one source made different packages")
        if not os.path.exists(os.path.join(SOURCE, ".git")):
            return
        tarballs = []
        for build in (self.build, other):
            made = run([CMAKE, "--build", build, "--target", "dist"])
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            tarballs.append(open_bytes(os.path.join(build, "korvell-%s.tar.gz" % self.version)))
        self.assertEqual(tarballs[0], tarballs[1])
        listing = run(["tar", "tzf", os.path.join(other, "korvell-%s.tar.gz" % self.version)]).stdout.split()
        self.assertIn("korvell-%s/CMakeLists.txt" % self.version, listing)
        shutil.rmtree(other, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    SOURCE, WORK, CMAKE = sys.argv[1:]
    if not shutil.which("dpkg-deb"):
        print("no dpkg-deb: the Debian package is not built")
        sys.exit(SKIPPED)
    os.makedirs(WORK, exist_ok=True)
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
