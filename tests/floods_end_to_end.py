#!/usr/bin/env python3
"""Floods and bad input against the built program: ten thousand keys at once on redirected input
and in the window, standard streams closed or at their end, screenshot folders that take no file,
and a display server that goes away while the program runs.

    floods_end_to_end.py KORVELL FONT.psf.gz
"""
import gzip
import os
import pty
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import HELP_TEXT, read_png  # noqa: E402

KORVELL = None
GLYPHS = None  # 256 glyphs of 16 rows, as the program paints them


def load_font(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    assert data[:2] == b"\x36\x04" and data[3] == 16, "not an 8x16 PSF1 font"
    return [data[4 + 16 * c:4 + 16 * c + 16] for c in range(256)]


def read_cells(png, row, column, count):
    """The characters the cells show in colour 15 on 0; '?' for a cell that shows none."""
    _, _, _, pixels = read_png(png)
    text = ""
    for i in range(count):
        x0, y0 = (column - 1 + i) * 8, (row - 1) * 16
        cell = bytes(1 if pixels[(y0 + y) * 640 + x0 + x] == 15 else (0 if pixels[(y0 + y) * 640 + x0 + x] == 0 else 2)
                     for y in range(16) for x in range(8))
        found = "?"
        for c in range(32, 127):
            if cell == bytes((GLYPHS[c][y] >> (7 - x)) & 1 for y in range(16) for x in range(8)):
                found = chr(c)
                break
        text += found
    return text


def nobody_who_can_run_korvell():
    """The uid of nobody when nobody can run the program here, else None."""
    import pwd
    try:
        uid = pwd.getpwnam("nobody").pw_uid
        p = subprocess.run([KORVELL, "--version"], capture_output=True, timeout=10, preexec_fn=lambda: os.setuid(uid))
    except (KeyError, OSError):
        return None
    return uid if p.returncode == 0 else None


def run(args, stdin=subprocess.DEVNULL, timeout=60, **kw):
    p = subprocess.run([KORVELL, *args], stdin=stdin, capture_output=True, timeout=timeout, **kw)
    return p.returncode, p.stdout, p.stderr


def walk(keys_up, keys_down, count, low, high, start, seed):
    """`count` keys, each moving a value by one step up or down, never onto a limit, so that
    every key shows in the value at the end; (keys, final value)."""
    rng = random.Random(seed)
    value, keys = start, []
    for _ in range(count):
        up = rng.random() < 0.5
        if value + 1 > high:
            up = False
        elif value - 1 < low:
            up = True
        value += 1 if up else -1
        keys.append(rng.choice(keys_up if up else keys_down))
    return keys, value


class RedirectedFlood(unittest.TestCase):
    def test_ten_thousand_piped_keys_one_per_frame(self):
        keys, size = walk("Ii", "Dd", 10000, 2, 99, 24, seed=10)
        with tempfile.TemporaryDirectory() as tmp:
            shot = os.path.join(tmp, "out.png")
            status, out, err = run(["--headless", "--start-time", "12:00:00", "--screenshot", shot],
                                   stdin=None, input="".join(keys).encode() + b"x")
            self.assertEqual(status, 0, err)
            self.assertEqual(out.decode(), HELP_TEXT)
            # Frame 10001 takes the "x"; its colour step does not wrap (10001 % 15 != 1), so the
            # size the 10000th key showed still stands at row 1.
            self.assertEqual(read_cells(shot, 1, 1, 4), " %d " % size)


class BadInput(unittest.TestCase):
    def test_standard_streams_closed_or_at_their_end(self):
        cases = [
            # (what, shell redirection, options, status, standard output)
            ("closed input: the console with no keys", "<&-", ["--frames", "30"], 0, HELP_TEXT.encode()),
            ("closed input and output", "<&- >&-", ["--frames", "30"], 0, None),
            ("a pipe whose writer has gone", "< <(true)", [], 0, b""),
            ("/dev/null: the console with no keys", "< /dev/null", ["--frames", "30"], 0, HELP_TEXT.encode()),
        ]
        for what, redirection, options, want_status, want_out in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                shot = os.path.join(tmp, "out.png")
                command = "exec %s --headless --start-time 12:00:00 --screenshot %s %s %s" % (
                    KORVELL, shot, " ".join(options), redirection)
                start = time.monotonic()
                p = subprocess.run(["bash", "-c", command], capture_output=True, timeout=30)
                self.assertEqual(p.returncode, want_status, p.stderr)
                self.assertLess(time.monotonic() - start, 10)
                if want_out is not None:
                    self.assertEqual(p.stdout, want_out)
                self.assertEqual(p.stderr, b"")
                self.assertTrue(os.path.getsize(shot) > 0)

    def test_a_folder_that_takes_no_file_exits_2_before_anything(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.chmod(tmp, 0o755)
            locked = os.path.join(tmp, "locked")
            os.mkdir(locked, 0o555)
            a_file = os.path.join(tmp, "file")
            open(a_file, "w").close()
            # Root writes wherever permissions forbid it: the locked folder is tried as nobody.
            unprivileged = None if os.getuid() != 0 else nobody_who_can_run_korvell()
            cases = [
                (["--screenshot", "/proc/korvell.png"], False),
                (["--screenshot", os.path.join(a_file, "out.png")], False),
                (["--screenshot-dir", "/proc"], False),
                (["--screenshot", os.path.join(locked, "out.png")], True),
                (["--screenshot-dir", locked], True),
            ]
            for args, needs_unprivileged in cases:
                if needs_unprivileged and os.getuid() == 0 and unprivileged is None:
                    continue
                uid = unprivileged if needs_unprivileged else None
                with self.subTest(args=args, uid=uid):
                    # Without --frames and with no keys a run would never end: only the early
                    # check can end it.
                    setup = (lambda: os.setuid(uid)) if uid is not None else None
                    status, out, err = run(["--headless", *args], timeout=10, preexec_fn=setup)
                    self.assertEqual(status, 2, err)
                    self.assertEqual(out, b"")
                    self.assertTrue(err.startswith(b"korvell: "), err)
                    self.assertEqual(os.listdir(locked), [])


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool") and os.environ.get("KORVELL_HAS_WINDOW") != "0",
                     "needs Xvfb, xdotool and a build with the window")
class WindowFloods(unittest.TestCase):
    def setUp(self):
        import window_end_to_end as window
        self.window = window
        self.xvfb, window.DISPLAY_ENV = window.start_xvfb()
        window.KORVELL = KORVELL
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def test_ten_thousand_keys_queued_in_the_window(self):
        w = self.window
        # L and S move the display length by 5 s; N then Esc make the last frame change the
        # display, so its countdown shows the length, whatever the colour or the clock.
        keys, fives = walk(["L", "l"], ["S", "s"], 10000, 2, 23, 12, seed=11)
        with tempfile.TemporaryDirectory() as tmp:
            shot = os.path.join(tmp, "out.png")
            self.proc = w.start_korvell("--scale", "1", "--screenshot", shot)
            win = w.find_window(self.proc)
            w.xdotool("windowfocus", "--sync", win)
            w.xdotool("key", "plus", "plus")  # delay 0: the frames take the keys as fast as they can
            time.sleep(0.5)
            # Stopped, the program reads nothing: all ten thousand wait in the queue together.
            self.proc.send_signal(signal.SIGSTOP)
            try:
                w.xdotool("key", "--delay", "0", *keys, "n", "Escape", timeout=120)
            finally:
                self.proc.send_signal(signal.SIGCONT)
            status, out, err = w.finish(self.proc, timeout=30)
            self.assertEqual(status, 0, err)
            self.assertTrue(out.endswith(HELP_TEXT), out[-300:])
            self.assertEqual(read_cells(shot, 30, 76, 3), "%3d" % (5 * fives))

    def test_display_server_going_away_ends_with_a_message(self):
        w = self.window
        master, slave = pty.openpty()
        try:
            before = termios.tcgetattr(slave)
            self.proc = subprocess.Popen([KORVELL, "--scale", "1"], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                         env=w.x_env())
            w.find_window(self.proc)
            time.sleep(0.3)
            start = time.monotonic()
            self.xvfb.kill()
            self.xvfb.wait()
            _, err = self.proc.communicate(timeout=10)
            took = time.monotonic() - start
            print("\nmeasured: display server killed: the program ended %.1f ms later" % (took * 1000))
            self.assertEqual(self.proc.returncode, 5)
            self.assertLess(took, 1.0)
            self.assertEqual(len(err.decode().splitlines()), 1, err)
            self.assertIn("display", err.decode())
            self.assertEqual(termios.tcgetattr(slave), before)
        finally:
            os.close(master)
            os.close(slave)

    def test_closed_standard_output_with_a_window(self):
        # The X connection must not become standard output and take the help text.
        w = self.window
        self.proc = subprocess.Popen(["bash", "-c", "exec %s --scale 1 >&-" % KORVELL], env=w.x_env(),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        win = w.find_window(self.proc)
        w.xdotool("windowfocus", "--sync", win)
        w.xdotool("key", "Escape")
        status, _, err = w.finish(self.proc, timeout=10)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    GLYPHS = load_font(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
