#!/usr/bin/env python3
"""The program's terminal view in a real terminal: tmux as the terminal, send-keys as the
typist, capture-pane as the eye."""
import fcntl
import os
import pty
import re
import select
import struct
import termios
import threading
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import HELP_TEXT  # noqa: E402

SKIPPED = 77  # what ctest is told to count as skipped
KORVELL = None
SGR = re.compile(r"\x1b\[([0-9;]*)m")
# Black as capture-pane reports it: the default, ANSI 0, xterm's 16 of 256, or 24-bit.
BLACK = (None, "0", "5;16", "2;0;0;0")


class Tmux:
    """A tmux server of our own, one window running one command."""

    def __init__(self, command, width=100, height=40, env=None):
        self.dir = tempfile.mkdtemp(prefix="korvell-tmux-")
        self.socket = os.path.join(self.dir, "socket")
        config = os.path.join(self.dir, "tmux.conf")
        with open(config, "w") as f:
            # Keep the pane (and its screen) when the program has ended.
            f.write("set -g remain-on-exit on\nset -g status off\n")
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX")}
        environment.update({"LC_ALL": "C.UTF-8", "TERM": "xterm-256color"})
        environment.pop("COLORTERM", None)
        environment.update(env or {})
        self.env = environment
        self.run("-f", config, "new-session", "-d", "-x", str(width), "-y", str(height), *command)

    def run(self, *args):
        return subprocess.run(["tmux", "-u", "-S", self.socket, *args], env=self.env, capture_output=True,
                              text=True, timeout=20, check=True).stdout

    def show(self, fmt):
        return self.run("display-message", "-p", "-t", "0", fmt).strip()

    def capture(self, colours=False):
        return self.run("capture-pane", "-p", "-t", "0", *(["-e"] if colours else []))

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def wait_for(self, fmt, value, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.show(fmt) == value:
                return
            time.sleep(0.05)
        raise AssertionError("%s is %r, not %r" % (fmt, self.show(fmt), value))

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env, capture_output=True, timeout=20)
        shutil.rmtree(self.dir, ignore_errors=True)


def coloured_cells(screen):
    """{(row, column)} of the cells drawn in a colour other than black, from capture-pane -e."""
    cells = set()
    for row, line in enumerate(screen.split("\n")):
        fg, bg = None, None
        column = 0
        pos = 0
        for m in SGR.finditer(line + "\x1b[m"):
            for ch in line[pos:m.start()]:
                # A space shows its background, a block its foreground (and the background
                # beside it, for the halves and quarters).
                shown = [bg] if ch == " " else [fg, bg]
                if any(c not in BLACK for c in shown):
                    cells.add((row, column))
                column += 1
            pos = m.end()
            params = m.group(1).split(";") if m.group(1) else ["0"]
            i = 0
            while i < len(params):
                p = int(params[i] or 0)
                if p == 0:
                    fg = bg = None
                elif p in (38, 48):  # 256 colours or true colour
                    n = 3 if params[i + 1] == "5" else 5
                    value = ";".join(params[i + 1:i + n])
                    if p == 38:
                        fg = value
                    else:
                        bg = value
                    i += n - 1
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = str(p - 30 if p < 90 else p - 82)
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = str(p - 40 if p < 100 else p - 92)
                elif p == 39:
                    fg = None
                elif p == 49:
                    bg = None
                i += 1
    return cells


PASSED_THROUGH = re.compile(rb"\x1bPtmux;(?:\x1b\x1b|[^\x1b])*\x1b\\")


class FakeTerminal:
    """A terminal of our own on a pseudo-terminal, for what tmux does not do: it says the
    text area's size in pixels it is given, answers the questions in `answers` (the question
    as the program writes it, the answer) and ignores all others, and keeps what it is sent.
    With `keys` (a FIFO's path) standard input is that FIFO. With `drop_passthrough` it is
    tmux without `allow-passthrough`: what is sent through tmux's passthrough goes nowhere."""

    def __init__(self, args, columns, rows, xpixel=0, ypixel=0, answers=None, keys=None, env=None,
                 drop_passthrough=False):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, xpixel, ypixel))
        self.slave = slave
        self.answers = dict(answers or {})
        self.answers.setdefault(b"\x1b[c", b"\x1b[?62;22c")  # every terminal answers the attributes
        self.answers.setdefault(b"\x1b[5n", b"\x1b[0n")
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "COLORTERM")}
        environment.update({"LC_ALL": "C.UTF-8", "TERM": "xterm", "KORVELL_STATS": "1"})
        environment.update(env or {})
        self.stdin = open(keys, "rb", buffering=0) if keys else None
        self.stderr = tempfile.TemporaryFile()

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([KORVELL, *args], stdin=self.stdin or slave, stdout=slave,
                                        stderr=self.stderr, env=environment, preexec_fn=controlling_terminal)
        self.output = b""
        self.scanned = b""  # the output the questions are looked for in
        self.drop_passthrough = drop_passthrough
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        looked = 0
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                if self.process.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data
                self.scanned += PASSED_THROUGH.sub(b"", data) if self.drop_passthrough else data
                # Answer each question once it is whole.
                while True:
                    found = [(self.scanned.find(q, looked), q) for q in self.answers]
                    found = [(i, q) for i, q in found if i >= 0]
                    if not found:
                        break
                    i, q = min(found)
                    os.write(self.master, self.answers[q])
                    looked = i + len(q)
                looked = max(looked, len(self.scanned) - 16)

    def type(self, keys, after=0.5):
        """Keys typed at the terminal, `after` seconds on (the picture is paced by the
        terminal's answers: a run of a few frames can end before the first is shown)."""
        time.sleep(after)
        os.write(self.master, keys)

    def finish(self, timeout=20):
        status = self.process.wait(timeout=timeout)
        self.reader.join(timeout=5)
        self.stderr.seek(0)
        stats = self.stderr.read().decode()
        self.stderr.close()
        mode = termios.tcgetattr(self.slave)
        for fd in (self.master, self.slave):
            os.close(fd)
        if self.stdin:
            self.stdin.close()
        return status, self.output, stats, mode


class TerminalView(unittest.TestCase):
    def start(self, *args, **kw):
        # A shell that stays, to look at the terminal the program has left behind.
        self.tmux = Tmux(["sh", "-c", '"$0" "$@"; echo "STATUS=$?"; exec sleep 600', KORVELL, *args], **kw)
        self.addCleanup(self.tmux.close)
        self.tmux.wait_for("#{alternate_on}", "1")
        return self.tmux

    def status(self, t, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            m = re.search(r"^STATUS=(\d+)$", t.capture(), re.M)
            if m:
                return int(m.group(1))
            time.sleep(0.05)
        raise AssertionError("the program did not end:\n" + t.capture())

    def assert_ended_with_the_closing_screen(self, t):
        self.assertEqual(self.status(t), 0)
        # The screen given back: the normal screen, the cursor shown.
        self.assertEqual(t.show("#{alternate_on} #{cursor_flag}"), "0 1")
        lines = [line.rstrip() for line in t.capture().split("\n")]
        help_lines = [line.rstrip() for line in HELP_TEXT.split("\n")][:11]
        self.assertEqual(lines[:12], help_lines + ["STATUS=0"])
        # Colours reset: the help text is in the terminal's own colours.
        self.assertEqual(coloured_cells(t.capture(colours=True)), set())

    def test_blocks_move_commands_work_and_any_other_key_ends(self):
        t = self.start("--terminal=blocks", "--start-time", "12:00:00")
        self.assertEqual(t.show("#{cursor_flag}"), "0")
        first = t.capture(colours=True)
        time.sleep(0.5)
        second = t.capture(colours=True)
        self.assertTrue(coloured_cells(second), "no picture:\n" + second)
        self.assertNotEqual(first, second, "the picture does not move")
        self.assertRegex(t.capture(), "[\u2580-\u259f]", "no block characters")

        # Command keys: the program goes on, and so does the picture.
        for key in ("I", "+", "N", "d", "L", "s"):
            t.keys(key)
        time.sleep(0.5)
        self.assertEqual(t.show("#{pane_dead} #{alternate_on}"), "0 1")
        third = t.capture(colours=True)
        time.sleep(0.3)
        self.assertNotEqual(third, t.capture(colours=True), "the picture stopped after the command keys")

        t.keys("q")
        self.assert_ended_with_the_closing_screen(t)

    def test_no_display_server_on_a_terminal_shows_the_picture_there(self):
        t = self.start("--start-time", "12:00:00")
        time.sleep(0.3)
        self.assertTrue(coloured_cells(t.capture(colours=True)))
        t.keys("Escape")
        self.assert_ended_with_the_closing_screen(t)

    def test_resize_fits_the_picture_anew(self):
        t = self.start("--terminal=blocks", "--start-time", "12:00:00", width=100, height=40)
        time.sleep(0.3)
        # 60 x 20 cells at two cells' height to one's width: 53 x 20, three columns of border
        # left and four right.
        t.run("resize-window", "-t", "0", "-x", "60", "-y", "20")
        time.sleep(0.3)
        seen = set()
        for _ in range(8):
            time.sleep(0.15)
            seen |= coloured_cells(t.capture(colours=True))
        self.assertTrue(seen)
        columns = {c for _, c in seen}
        self.assertGreaterEqual(min(columns), 3)
        self.assertLessEqual(max(columns), 55)
        self.assertGreater(max(columns) - min(columns), 35, "the picture does not fill the new width")
        # And back, so that the closing screen's lines fit.
        t.run("resize-window", "-t", "0", "-x", "100", "-y", "40")
        time.sleep(0.2)
        t.keys("x")
        self.assert_ended_with_the_closing_screen(t)

    def test_the_countdown_and_the_status_value_are_characters(self):
        # On the real clock, for the status value to stay a while.
        for width, height in ((160, 60), (80, 24)):
            with self.subTest(width=width, height=height):
                t = self.start("--terminal=blocks", width=width, height=height)
                t.keys("+")
                time.sleep(0.4)
                lines = t.capture().split("\n")[:height]
                # No block is a digit: digits are the program's text.
                self.assertRegex("\n".join(lines[:height // 4]), r"0\.[0-9]+", "no status value")
                self.assertRegex("\n".join(lines[3 * height // 4:]), r"(?<![0-9.])[1-6]?[0-9](?![0-9.])", "no countdown")
                t.keys("q")
                self.assertEqual(self.status(t), 0)
                t.close()

    def test_sigterm_gives_the_terminal_back(self):
        t = self.start("--terminal=blocks", "--start-time", "12:00:00")
        time.sleep(0.3)
        shell = t.show("#{pane_pid}")
        korvell = subprocess.run(["ps", "--ppid", shell, "-o", "pid="], capture_output=True, text=True).stdout
        os.kill(int(korvell.split()[0]), signal.SIGTERM)
        self.assertEqual(self.status(t), 128 + signal.SIGTERM)
        self.assertEqual(t.show("#{alternate_on} #{cursor_flag}"), "0 1")
        self.assertEqual(coloured_cells(t.capture(colours=True)), set())


# A terminal that has sixel graphics says so in its attributes (4).
SIXEL = {b"\x1b[c": b"\x1b[?63;1;4c"}
SIXEL_INTRODUCER = re.compile(rb"\x1bP[0-9;]*q")


class TerminalAnswers(unittest.TestCase):
    """The choices the program makes from what a terminal says."""

    def test_a_bordered_pixel_size_is_rounded_down_and_sixel_only_where_the_picture_fits(self):
        # xterm's way: the text area in pixels counts a 2-pixel border on each side, and
        # the size questions go unanswered. Cells of 6 x 13 pixels.
        for columns, rows, method, placed in ((80, 24, "blocks", None), (120, 45, "sixel", b"\x1b[4;7H")):
            with self.subTest(columns=columns, rows=rows):
                t = FakeTerminal(["--terminal", "--start-time", "12:00:00"], columns, rows, columns * 6 + 4,
                                 rows * 13 + 4, answers=SIXEL)
                t.type(b"x")
                status, out, stats, _ = t.finish()
                self.assertEqual(status, 0)
                self.assertIn("korvell: %s (%dx%d cells of 6x13 pixels)" % (method, columns, rows), stats)
                self.assertEqual(bool(SIXEL_INTRODUCER.search(out)), method == "sixel")
                if placed:
                    # Centred: (44 * 13 - 480) / 2 / 13 rows and (720 - 640) / 2 / 6 columns in.
                    self.assertRegex(out, re.escape(placed) + SIXEL_INTRODUCER.pattern)

    def test_with_keys_from_a_fifo_the_terminal_itself_is_asked(self):
        folder = tempfile.mkdtemp(prefix="korvell-fifo-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        fifo = os.path.join(folder, "keys")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)  # open already, so that the program's open does not wait
        self.addCleanup(os.close, writer)
        answers = dict(SIXEL)
        answers[b"\x1b[16t"] = b"\x1b[6;20;10t"
        t = FakeTerminal(["--terminal", "--start-time", "12:00:00"], 100, 40, answers=answers, keys=fifo)
        time.sleep(0.5)
        os.write(writer, b"+++++x")
        status, out, stats, mode = t.finish()
        self.assertEqual(status, 0)
        self.assertIn("korvell: sixel (100x40 cells of 10x20 pixels)", stats)
        self.assertTrue(SIXEL_INTRODUCER.search(out))
        # Raw only while it answered: the terminal's lines and echo are back.
        self.assertTrue(mode[3] & termios.ECHO and mode[3] & termios.ICANON)

    def test_direct_colour_where_the_terminal_says_so_else_256_where_term_says_so(self):
        direct, palette, sixteen = b"8;2;0;0;0m", b"8;5;16m", b"\x1b[40m"
        cases = [
            ("XTGETTCAP RGB", "xterm", {b"\x1bP+q524742\x1b\\": b"\x1bP1+r524742\x1b\\"}, direct),
            ("DECRQSS, colons", "xterm", {b"\x1bP$qm\x1b\\": b"\x1bP1$r0;48:2::1:2:3m\x1b\\"}, direct),
            ("DECRQSS, semicolons", "xterm", {b"\x1bP$qm\x1b\\": b"\x1bP1$r48;2;1;2;3m\x1b\\"}, direct),
            ("DECRQSS, downgraded", "xterm-256color", {b"\x1bP$qm\x1b\\": b"\x1bP1$r0;48;5;16m\x1b\\"}, palette),
            ("RGB unknown", "xterm", {b"\x1bP+q524742\x1b\\": b"\x1bP0+r524742\x1b\\"}, sixteen),
            ("nothing answered", "xterm", {}, sixteen),
        ]
        for what, term, answers, expected in cases:
            with self.subTest(what):
                t = FakeTerminal(["--terminal=blocks", "--start-time", "12:00:00"], 100, 40, answers=answers,
                                 env={"TERM": term})
                # The answers are no keys: the run goes on until one is typed.
                time.sleep(0.8)
                self.assertIsNone(t.process.poll(), "the run ended by itself")
                t.type(b"x", after=0)
                status, out, _, _ = t.finish()
                self.assertEqual(status, 0)
                self.assertEqual([m for m in (direct, palette, sixteen) if m in out], [expected])


# kitty graphics: the query as the program sends it, and the answers a terminal gives.
KITTY_QUERY = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
KITTY_OK = b"\x1b_Gi=31;OK\x1b\\"
KITTY_IMAGE = re.compile(rb"\x1b_Ga=T,i=(\d+),p=1,f=100,s=640,v=480,")
KITTY_EDIT = re.compile(rb"\x1b_Ga=f,r=1,i=(\d+),f=100,")


def doubled(sequence):
    return sequence.replace(b"\x1b", b"\x1b\x1b")


class PictureMethods(unittest.TestCase):
    """kitty graphics, sixel, iTerm2, blocks: the first the terminal has, where the picture fits."""

    def run_fake(self, answers, env=None, drop_passthrough=False, args=("--terminal",)):
        # 120 x 45 cells of 10 x 20 pixels: the picture fits, centred.
        answers = dict(answers)
        answers.setdefault(b"\x1b[16t", b"\x1b[6;20;10t")
        t = FakeTerminal([*args, "--start-time", "12:00:00"], 120, 45, answers=answers, env=env,
                         drop_passthrough=drop_passthrough)
        # The answers are no keys: the run goes on until one is typed.
        time.sleep(1.5)
        self.assertIsNone(t.process.poll(), "the run ended by itself")
        t.type(b"x", after=0)
        status, out, stats, _ = t.finish()
        self.assertEqual(status, 0)
        return out, stats

    def test_each_answer_chooses_its_method(self):
        tmux = {"TMUX": "/tmp/tmux-0/default,1,0"}
        cases = [
            # what, answers, environment, tmux drops the passthrough, method, why
            ("kitty OK", {KITTY_QUERY: KITTY_OK}, {}, False, "kitty",
             "the terminal answered the kitty graphics query"),
            ("kitty OK, the picture too large", {KITTY_QUERY: KITTY_OK, b"\x1b[16t": b"\x1b[6;8;4t"}, {}, False,
             "blocks", "the terminal has kitty graphics, but the whole picture does not fit in it"),
            ("kitty error, sixel", {KITTY_QUERY: b"\x1b_Gi=31;EINVAL:bad query\x1b\\",
                                    b"\x1b[c": b"\x1b[?62;4c"}, {}, False, "sixel",
             "the terminal has sixel in its device attributes"),
            ("kitty error", {KITTY_QUERY: b"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\"}, {}, False, "blocks",
             "the terminal refused the kitty graphics query (ENOTSUPPORTED:no)"),
            ("no answer", {}, {}, False, "blocks", "the terminal answered no question about pictures"),
            ("no answer, iTerm2 named", {}, {"TERM_PROGRAM": "iTerm.app"}, False, "iterm2",
             "TERM_PROGRAM or LC_TERMINAL names iTerm2"),
            ("tmux, passthrough on", {doubled(KITTY_QUERY): KITTY_OK}, tmux, False, "kitty",
             "the terminal answered the kitty graphics query through tmux's passthrough"),
            ("tmux, passthrough refused", {doubled(KITTY_QUERY): KITTY_OK}, tmux, True, "blocks",
             "inside tmux, whose passthrough brought no answer from the terminal outside"),
        ]
        for what, answers, env, drop, method, why in cases:
            with self.subTest(what):
                out, stats = self.run_fake(answers, env, drop)
                self.assertIn("korvell: %s (120x45 cells of " % method, stats)
                self.assertIn("korvell: %s chosen: %s" % (method, why), stats)
                # The query goes out before the attributes are asked, and never to the console.
                self.assertLess(out.find(doubled(KITTY_QUERY) if env is tmux else KITTY_QUERY), out.find(b"\x1b[c"))
                bare = PASSED_THROUGH.sub(b"", out)
                passed = b"".join(PASSED_THROUGH.findall(out)).replace(b"\x1b\x1b", b"\x1b")
                images = KITTY_IMAGE.findall(bare)
                self.assertEqual(bool(images), method == "kitty" and env is not tmux)
                self.assertEqual(bool(SIXEL_INTRODUCER.search(out)), method == "sixel")
                self.assertEqual(b"\x1b]1337;File=inline=1;" in out, method == "iterm2")
                if method == "kitty" and env is not tmux:
                    # One image placed, then edits of it, and deleted at the end.
                    self.assertEqual(len(set(images)), 1)
                    self.assertTrue(all(i == images[0] for i in KITTY_EDIT.findall(out)))
                    self.assertGreater(len(KITTY_EDIT.findall(out)), 2, "no frame was sent as its changes")
                    deletion = b"\x1b_Ga=d,d=I,i=%s,q=2\x1b\\" % images[0]
                    self.assertGreater(out.rfind(deletion), out.rfind(b"\x1b_Ga=f"))
                if env is tmux and method == "kitty":
                    # Every graphics sequence passed through, the outer terminal's cursor moved
                    # there and put back.
                    placed = rb"\x1b7\x1b\[[0-9;]+H(?:\x1b_Ga=d[^\x1b]*\x1b\\)?" + KITTY_IMAGE.pattern
                    self.assertTrue(re.search(placed, passed), "the image is not placed through tmux")
                    self.assertTrue(KITTY_EDIT.search(passed))
                    self.assertNotIn(b"\x1b_G", bare)

    def test_a_refused_edit_sends_the_image_whole_from_then_on(self):
        # A terminal without animation frames (Ghostty) answers the first edit with an error.
        edit = b"\x1b_Ga=f,r=1,"
        out, stats = self.run_fake({KITTY_QUERY: KITTY_OK, edit: b"\x1b_Gi=5,r=1;EINVAL:no frames\x1b\\"})
        first_edit = out.find(edit)
        self.assertGreater(first_edit, 0)
        self.assertGreater(len(KITTY_IMAGE.findall(out[first_edit:])), 1, "the image was not sent whole again")
        self.assertIn("the terminal refused an edit of the image (EINVAL:no frames)", stats)


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed: terminal end-to-end tests skipped")
        sys.exit(SKIPPED)
    KORVELL = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
