#!/usr/bin/env python3
"""The terminal view in a real kitty under Xvfb (Mesa's software GL), and in tmux 3.3 with its
passthrough on inside the same kitty: no method forced and no variable set, kitty's own answers
choose kitty graphics, and through four displays (lines, discs, squares, triangles, N to the
next) the window shows the frame buffer pixel for pixel.

Each step is a run of its own: N typed as often as the step needs, then the program stopped
(as a debugger would) in one of its one-second pauses, kitty's window captured, and the run ended with
SIGTERM, which writes the --screenshot of the frame buffer as it was; the window must hold that
picture exactly where the program says it put it."""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_end_to_end as w  # noqa: E402
from end_to_end import read_png  # noqa: E402

SKIPPED = 77
KORVELL = None
STATS = re.compile(r"korvell: (\w+) \((\d+)x(\d+) cells of (\d+)x(\d+) pixels\)")
DISPLAYS = ("lines", "discs", "squares", "triangles")


LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_SEIZE, PTRACE_INTERRUPT, PTRACE_DETACH = 0x4206, 0x4207, 17


def freeze(pid):
    """The process held still as a debugger holds it. Not SIGSTOP: tmux sends SIGCONT to a
    pane's process that is stopped, and the program takes SIGTSTP, SIGTTIN and SIGTTOU as a
    suspend that gives the screen back."""
    if LIBC.ptrace(PTRACE_SEIZE, pid, None, None) != 0 or LIBC.ptrace(PTRACE_INTERRUPT, pid, None, None) != 0:
        raise OSError(ctypes.get_errno(), "ptrace")
    os.waitpid(pid, 0x40000000)  # __WALL


def end_frozen(pid):
    """SIGTERM, which ends the run with its outputs, then let go of it."""
    os.kill(pid, signal.SIGTERM)
    if LIBC.ptrace(PTRACE_DETACH, pid, None, None) != 0:
        raise OSError(ctypes.get_errno(), "ptrace")


class InKitty(w.OwnXvfb, unittest.TestCase):
    xvfb_size = (1280, 1024)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="korvell-kitty-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "TMUX", "COLORTERM", "TERM_PROGRAM", "LC_TERMINAL")
               and not k.startswith("KITTY_")}
        # kitty's settings, cache and state in the scratch folder, not the user's.
        env.update({"DISPLAY": self.display, "LC_ALL": "C.UTF-8", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "HOME": self.scratch, "XDG_CONFIG_HOME": self.scratch, "XDG_CACHE_HOME": self.scratch,
                    "XDG_RUNTIME_DIR": self.scratch})
        return env

    def run_in_kitty(self, step, tmux):
        """One run to display `step`; (capture of kitty's window as RGB, its width, stats line,
        screenshot path)."""
        shot = os.path.join(self.scratch, "shot-%d.png" % step)
        errors = os.path.join(self.scratch, "errors-%d" % step)
        pid_file = os.path.join(self.scratch, "pid-%d" % step)
        # DISPLAY unset inside, as over SSH; the pause at its longest, so that the program is
        # nearly always waiting when it is stopped. The stats line says what was chosen.
        # Started once kitty's window is up, as from a shell in it: kitty answers the graphics
        # query only once it can draw.
        go = os.path.join(self.scratch, "go-%d" % step)
        program = ('while [ ! -e "%s" ]; do sleep 0.05; done; echo $$ > "%s"; DISPLAY= KORVELL_STATS=1 exec "%s" '
                   '--terminal --pause 1 --screenshot "%s" 2>"%s"' % (go, pid_file, KORVELL, shot, errors))
        command = ["sh", "-c", program]
        if tmux:
            config = os.path.join(self.scratch, "tmux.conf")
            with open(config, "w") as f:
                f.write("set -g allow-passthrough on\nset -g status off\n")
            # Started from a shell in a session kitty is attached to, as a user would: tmux passes
            # nothing through to a session no terminal is attached to yet.
            attached = ('until [ "$(tmux display-message -p "#{session_attached}")" = 1 ]; do sleep 0.1; done; ')
            command = ["tmux", "-S", os.path.join(self.scratch, "tmux-%d" % step), "-f", config, "new-session",
                       "sh", "-c", attached + program]
        kitty = subprocess.Popen(["kitty", "--config", "NONE", "-o", "initial_window_width=1100", "-o",
                                  "initial_window_height=900", "-o", "remember_window_size=no", *command],
                                 env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (kitty.kill(), kitty.wait()))
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(kitty.pid)],
                               env=self.env(), capture_output=True, text=True, timeout=30).stdout.split()
        self.assertTrue(found, "kitty's window did not appear")
        window = found[0]
        # kitty leaves the graphics query unanswered until it has started up, which on Mesa's
        # software GL under load takes seconds after its window shows.
        time.sleep(3)
        open(go, "w").close()
        deadline = time.time() + 30
        while not os.path.exists(pid_file) and time.time() < deadline:
            self.assertIsNone(kitty.poll(), "kitty ended")
            time.sleep(0.05)
        time.sleep(0.2)
        with open(pid_file) as f:
            pid = int(f.read())
        time.sleep(2)  # the questions answered, the picture going
        for _ in range(step):
            subprocess.run(["xdotool", "type", "--window", window, "N"], env=self.env(), timeout=10)
            time.sleep(1.5)
        time.sleep(1.5)
        freeze(pid)
        time.sleep(0.8)  # what kitty was sent, drawn
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=self.env(), capture_output=True,
                                  text=True, timeout=10).stdout
        width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
        capture = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=self.env(),
                                 capture_output=True, check=True, timeout=10).stdout
        end_frozen(pid)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        with open(errors) as f:
            stats = f.read()
        return capture, width, height, stats, shot

    def check_steps(self, tmux):
        for step, display in enumerate(DISPLAYS):
            with self.subTest(display=display, tmux=tmux):
                capture, width, height, stats, shot = self.run_in_kitty(step, tmux)
                m = STATS.search(stats)
                self.assertIsNotNone(m, stats)
                self.assertEqual(m.group(1), "kitty", stats)
                self.assertIn("kitty chosen: the terminal answered the kitty graphics query", stats)
                if tmux:
                    self.assertIn("through tmux's passthrough", stats)
                columns, rows, cell_w, cell_h = map(int, m.groups()[1:])
                # Centred above the last row, at one screen pixel to the program's (the whole
                # picture fits once, not twice, in 1100 x 900); kitty centres its cells in the
                # window.
                left = (width - columns * cell_w) // 2 + (columns * cell_w - 640) // 2
                top = (height - rows * cell_h) // 2 + ((rows - 1) * cell_h - 480) // 2
                _, _, palette, pixels = read_png(shot)
                wrong = 0
                first = None
                box = [640, 480, -1, -1]
                for y in range(480):
                    row = capture[((top + y) * width + left) * 3:((top + y) * width + left + 640) * 3]
                    want = b"".join(bytes(palette[p]) for p in pixels[y * 640:(y + 1) * 640])
                    if row != want:
                        for x in range(640):
                            if row[x * 3:x * 3 + 3] != want[x * 3:x * 3 + 3]:
                                wrong += 1
                                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
                                first = first or (x, y, tuple(row[x * 3:x * 3 + 3]), tuple(want[x * 3:x * 3 + 3]))
                if wrong and os.environ.get("KEEP"):
                    open("/tmp/kx/cap%d.rgb" % step, "wb").write(capture)
                    shutil.copy(shot, "/tmp/kx/shot%d.png" % step)
                    print(width, height, left, top, stats)
                self.assertEqual(wrong, 0, "%d pixels differ, the first (x, y, shown, drawn): %r within %r\n%s" % (
                    wrong, first, box, stats))

    def test_kitty_graphics_chosen_by_itself_show_the_frame_buffer(self):
        self.check_steps(tmux=False)

    @unittest.skipUnless(shutil.which("tmux"), "needs tmux")
    def test_the_same_through_tmux_passthrough(self):
        self.check_steps(tmux=True)


if __name__ == "__main__":
    missing = [tool for tool in ("kitty", "Xvfb", "xdotool", "import") if not shutil.which(tool)]
    if missing:
        print("%s not installed: kitty end-to-end tests skipped" % ", ".join(missing))
        sys.exit(SKIPPED)
    KORVELL = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
