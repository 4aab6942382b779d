#!/usr/bin/env python3
"""End-to-end checks of the built program: the reference runs, piped keys, options, exits."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

KORVELL = None
FIXTURES = None

HELP_TEXT = (
    "KORVELL  version 1.1              by                   Pellowinkam\n"
    "\n"
    "Use +/- to change speed  of display\n"
    "    L(onger)/S(horter) to change length of each display\n"
    "     (Over 120 seconds stays on same display)\n"
    "    I(ncrease)/D(ecrease) to change size of objects\n"
    "    N(ext) display immediately. \n"
    "     (Does not work when locked on same display (over 120 secs))\n"
    "\n"
    "    Any other key to end\n"
    "\n"
)


def read_png(path):
    """(width, height, palette as list of RGB, pixel bytes) of an 8-bit palette PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header, palette = 8, b"", None, None
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    w, h, depth, ctype = header[:4]
    assert (depth, ctype) == (8, 3), "not 8-bit palette-indexed"
    raw = zlib.decompress(idat)
    out, prev, i = bytearray(), bytearray(w), 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + w])
        i += 1 + w
        for x in range(w):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return w, h, palette, bytes(out)


def run(args, stdin=b"", timeout=60):
    """Run korvell; stdin is bytes (a pipe) or an open file."""
    if isinstance(stdin, bytes):
        p = subprocess.run([KORVELL] + args, input=stdin, capture_output=True, timeout=timeout)
    else:
        p = subprocess.run([KORVELL] + args, stdin=stdin, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


class ReferenceRuns(unittest.TestCase):
    def test_reference_runs(self):
        names = sorted(f[:-5] for f in os.listdir(FIXTURES) if f.endswith(".keys"))
        self.assertEqual(len(names), 5)
        for name in names:
            with self.subTest(run=name), tempfile.TemporaryDirectory() as tmp:
                base = os.path.join(FIXTURES, name)
                args = open(base + ".args").read().split()
                shot = os.path.join(tmp, "out.png")
                status, out, err = run(["--headless"] + args + ["--screenshot", shot], open(base + ".keys", "rb").read())
                self.assertEqual(status, int(open(base + ".status").read()), err)
                self.assertEqual(out, open(base + ".txt", "rb").read())
                got, want = read_png(shot), read_png(base + ".png")
                self.assertEqual(got[:3], want[:3])
                diff = [i for i in range(len(got[3])) if got[3][i] != want[3][i]]
                self.assertEqual(len(diff), 0, "%d pixels differ, first at (%d, %d)" % (
                    len(diff), diff[0] % 640, diff[0] // 640) if diff else "")


class PipedKeys(unittest.TestCase):
    def test_two_keys_then_end_of_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            shots = []
            for k in range(2):
                shot = os.path.join(tmp, "out%d.png" % k)
                status, out, _ = run(["--headless", "--start-time", "12:00:00.00", "--screenshot", shot], b"II")
                self.assertEqual(status, 0)
                self.assertEqual(out, b"")  # input ended: no closing screen
                shots.append(open(shot, "rb").read())
            self.assertEqual(shots[0], shots[1])
            w, h, palette, pixels = read_png(os.path.join(tmp, "out0.png"))
            self.assertEqual((w, h), (640, 480))
            self.assertEqual(palette[:4], [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170)])
            self.assertEqual(palette[15], (255, 255, 255))
            self.assertTrue(max(pixels) <= 15)

    def test_any_other_key_prints_the_help_text(self):
        for key in [b"x", b"\x1b", b"\r", b" ", b"\x03", b"q"]:
            with self.subTest(key=key):
                status, out, err = run(["--headless", "--start-time", "08:00:00"], key)
                self.assertEqual(status, 0, err)
                self.assertEqual(out.decode(), HELP_TEXT)

    def test_real_clock_with_piped_keys(self):
        status, out, _ = run(["--headless"], b"+x")
        self.assertEqual(status, 0)
        self.assertEqual(out.decode(), HELP_TEXT)

    def test_frame_limit_with_no_keys_at_all(self):
        with open(os.devnull, "rb") as devnull:  # /dev/null is the console: no keys, no end of input
            status, out, _ = run(["--headless", "--start-time", "23:59:59.00", "--frames", "30"], devnull)
        self.assertEqual(status, 0)
        self.assertEqual(out.decode(), HELP_TEXT)


class KeyboardOptions(unittest.TestCase):
    def test_options_start_the_run_the_keys_make(self):
        """Each option against the keys it stands for, typed before the first frame: the run
        ends on the frame after them (a key that is no command; the frame limit), and the
        pictures and the closing text are the same."""
        cases = [
            (["--pause", "0"], "++"),
            (["--pause", "1"], "-" * 18),
            (["--pause", "0.33"], "-" * 5),
            (["--display-length", "125"], "L" * 13),
            (["--display-length", "5"], "S" * 11),
            (["--size", "100"], "I" * 76),
            (["--size", "1"], "D" * 23),
            (["--size", "30", "--pause", "0.5", "--display-length", "90"], "-" * 8 + "L" * 6 + "I" * 6),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for options, keys in cases:
                with self.subTest(options=options):
                    start = ["--headless", "--start-time", "12:00:00"]
                    by_keys, by_options = os.path.join(tmp, "keys.png"), os.path.join(tmp, "options.png")
                    a = run(start + ["--screenshot", by_keys], (keys + "x").encode())
                    with open(os.devnull, "rb") as devnull:
                        b = run(start + options + ["--frames", str(len(keys) + 1), "--screenshot", by_options],
                                devnull)
                    self.assertEqual(a, (0, HELP_TEXT.encode(), b""))
                    self.assertEqual(b, a)
                    self.assertEqual(read_png(by_options), read_png(by_keys))


class CommandLine(unittest.TestCase):
    def test_bad_options_exit_2_before_anything(self):
        cases = [
            ["--bogus"],
            ["--start-time", "24:00:00"],
            ["--start-time", "12:60:00"],
            ["--start-time", "12:00"],
            ["--start-time"],
            ["--frames", "0"],
            ["--frames", "-3"],
            ["--frames", "2.5"],
            ["--screenshot", "/nonexistent-folder/x.png"],
            ["--headless", "extra"],
            ["--pause", "2"],
            ["--display-length", "0"],
            ["--size", "x"],
            ["--root", "--headless"],
            ["--headless", "--window-id", "0x400001"],
            ["--window", "--headless"],
            ["--display"],
            ["--fps=1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(args, b"x")
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                # One line saying what is wrong, and where to look, as coreutils do.
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertTrue(lines[0].startswith("korvell: "), err)
                self.assertEqual(lines[1], "Try 'korvell --help' for more information.")

    def test_help_and_version(self):
        status, out, _ = run(["--version"])
        self.assertEqual((status, out), (0, b"korvell 1.1.0\n"))
        for help in ("--help", "-h"):
            status, out, _ = run([help])
            self.assertEqual(status, 0)
            self.assertIn(b"usage: korvell", out)
            self.assertIn(b"-h, --help", out)

    def test_no_display_names_headless(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["SDL_VIDEODRIVER"] = "x11"
        p = subprocess.run([KORVELL], input=b"x", capture_output=True, env=env, timeout=30)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(p.stdout, b"")
        self.assertIn(b"--headless", p.stderr)
        self.assertEqual(len(p.stderr.decode().strip().splitlines()), 1)


class Signals(unittest.TestCase):
    def test_sigterm_ends_a_running_program(self):
        with open(os.devnull, "rb") as devnull:
            p = subprocess.Popen([KORVELL, "--headless"], stdin=devnull, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            time.sleep(0.5)
            self.assertIsNone(p.poll())
            start = time.monotonic()
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=5)
            self.assertLess(time.monotonic() - start, 1.0)
            self.assertEqual(p.returncode, -signal.SIGTERM)  # dies of it, as a daemon expects


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    FIXTURES = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
