#!/usr/bin/env python3
"""The conventions of screensaver hacks and of the command line, in the real clients: --display
and --window as every hack takes them, --fullscreen at the --scale given, and --fps drawn top
right in the program's own font (read back from a window on Xvfb, and as characters from the
terminal view in tmux).

usage: conventions_end_to_end.py KORVELL FONT.psf.gz
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_end_to_end import start_xvfb  # noqa: E402
from terminal_end_to_end import Tmux  # noqa: E402

KORVELL = None
GLYPHS = None  # the console font the program is built with: 256 glyphs of 16 rows
SCREEN_W, SCREEN_H = 1600, 1200
HAS_X = bool(shutil.which("Xvfb") and shutil.which("xdotool") and shutil.which("import") and
             os.environ.get("KORVELL_HAS_WINDOW") != "0")


def read_font(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    assert data[:2] == b"\x36\x04" and data[3] == 16, "not an 8x16 PSF1 font"
    return [data[4 + 16 * c:4 + 16 * (c + 1)] for c in range(256)]


def text_of_cells(rgb, width, x0, y0, cells):
    """The characters the 8x16 cells at (x0, y0) show, white on black, by the font; '?' for a
    cell that is no glyph."""
    text = ""
    for cell in range(cells):
        rows = []
        for y in range(16):
            bits = 0
            for x in range(8):
                i = ((y0 + y) * width + x0 + 8 * cell + x) * 3
                pixel = rgb[i:i + 3]
                if pixel == b"\xff\xff\xff":
                    bits |= 0x80 >> x
                elif pixel != b"\0\0\0":
                    bits = -1
                    break
            if bits < 0:
                rows = None
                break
            rows.append(bits)
        codes = [c for c in range(32, 127) if rows is not None and list(GLYPHS[c]) == rows]
        text += chr(codes[0]) if codes else "?"
    return text


class X:
    """An Xvfb of the test's own; the environment without a display, as the daemon's may be."""

    def __init__(self):
        self.proc, self.display = start_xvfb()
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

    def run(self, *args, **kw):
        return subprocess.run(args, env=dict(self.env, DISPLAY=self.display), capture_output=True, timeout=20, **kw)

    def window(self, proc, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if proc.poll() is not None:
                raise AssertionError("korvell ended before its window appeared: %r" % proc.stderr.read())
            found = self.run("xdotool", "search", "--onlyvisible", "--name", "^KORVELL$").stdout.split()
            if found:
                return found[0].decode()
            time.sleep(0.05)
        raise AssertionError("no KORVELL window")

    def capture(self, window, geometry):
        return self.run("import", "-window", window, "-crop", geometry, "-depth", "8", "rgb:-", check=True).stdout

    def close(self):
        self.proc.terminate()
        self.proc.wait()


@unittest.skipUnless(HAS_X, "needs Xvfb, xdotool, ImageMagick's import and a build with the window")
class InAWindow(unittest.TestCase):
    def setUp(self):
        self.x = X()
        self.addCleanup(self.x.close)
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()

    def start(self, *args, env=None):
        proc = subprocess.Popen([KORVELL, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env or self.x.env)
        self.procs.append(proc)
        return proc

    def test_display_and_window_as_every_hack_takes_them(self):
        # No DISPLAY in the environment: the option alone names the server.
        for args in (["--display", self.x.display, "--window"], ["-display", self.x.display, "-window"],
                     ["--root", "--window", "--display=" + self.x.display]):
            with self.subTest(args=args):
                proc = self.start(*args, "--scale", "1")
                self.x.window(proc)
                proc.terminate()
                _, err = proc.communicate(timeout=10)
                self.assertEqual(proc.returncode, -15, err)

    def test_fullscreen_takes_the_scale_given(self):
        # 1600x1200 would take scale 2; at scale 1 the picture is 640x480 in the middle, its
        # countdown at the bottom right of that, and black all around.
        proc = self.start("--fullscreen", "--scale", "1", env=dict(self.x.env, DISPLAY=self.x.display))
        self.x.window(proc)
        left, top = (SCREEN_W - 640) // 2, (SCREEN_H - 480) // 2
        deadline = time.time() + 10
        while True:
            above = self.x.capture("root", "%dx%d+0+0" % (SCREEN_W, top))
            below = self.x.capture("root", "%dx%d+0+%d" % (SCREEN_W, top, top + 480))
            countdown = self.x.capture("root", "%dx32+%d+%d" % (640, left, top + 448))
            if (above == bytes(len(above)) and countdown != bytes(len(countdown))) or time.time() > deadline:
                break
            time.sleep(0.1)
        self.assertTrue(above == bytes(len(above)) and below == bytes(len(below)),
                        "the picture is not at scale 1 in the middle")
        self.assertTrue(countdown != bytes(len(countdown)), "no countdown at the bottom of a 640x480 picture")

    def test_fps_is_drawn_top_right_in_the_programs_font(self):
        proc = self.start("--fps", "--scale", "1", env=dict(self.x.env, DISPLAY=self.x.display))
        window = self.x.window(proc)
        border = 8
        deadline = time.time() + 10
        text = ""
        while time.time() < deadline:
            corner = self.x.capture(window, "80x16+%d+%d" % (border + 560, border))
            text = text_of_cells(corner, 80, 0, 0, 10)
            if re.fullmatch(r" *\d+(\.\d)? fps", text):
                break
            time.sleep(0.2)
        self.assertRegex(text, r"^ *\d+(\.\d)? fps$")
        # The default pause (a tenth of a second) gives about ten frames a second.
        self.assertLess(abs(float(text.split()[0]) - 10), 5, text)


@unittest.skipUnless(shutil.which("tmux") and os.environ.get("KORVELL_HAS_TERMINAL_VIEW") != "0",
                     "needs tmux and a build with the terminal view")
class InTheTerminalView(unittest.TestCase):
    def test_fps_shows_as_characters_top_right(self):
        tmux = Tmux(["sh", "-c", '"$0" "$@"; echo "STATUS=$?"; exec sleep 600', KORVELL, "--terminal=blocks", "--fps"],
                    width=160, height=61)
        self.addCleanup(tmux.close)
        deadline = time.time() + 10
        top = ""
        while time.time() < deadline:
            # The picture's top row, below the rows the view leaves to centre it.
            top = next((line for line in tmux.capture().split("\n") if line.strip()), "")
            if re.search(r"\d\s+fps\s*$", top):
                break
            time.sleep(0.2)
        self.assertRegex(top, r"\d+(\.\d)?\s+fps\s*$")


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    GLYPHS = read_font(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
