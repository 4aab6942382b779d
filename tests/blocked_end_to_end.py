#!/usr/bin/env python3
"""Stop signals while the program is blocked, and windows that go away under it.

A stop signal (SIGTERM, SIGHUP, SIGINT) ends the run within a second wherever it finds it
blocked: writing to a pipe nobody reads, to a terminal that stopped reading or to a FIFO whose
reader stopped, or inside the display library of a server that froze (Xvfb or weston stopped
with SIGSTOP). What can still be finished is (the recording from what was drawn), what cannot
is left as it was (no temporary left), and the program dies of the signal.

A window that goes away: the foreign window of --window-id destroyed is its owner's way to
end us (status 0, no line), unless a stop signal came first (then the program dies of it);
our own window destroyed by another client is an end like the display server lost (status 5,
one line, the outputs finished). And two ends before the run: the help text into a closed
pipe (status 1, one line), a TCP display whose server accepts and never answers (status 3
after ten seconds, one line).

Each case is a row of CASES: the command line, what it needs, how the run is brought to where
it blocks (or the window is destroyed), the signal, and what must hold after. Every case works
in a scratch folder of its own; cases whose X server, compositor or module is missing are
skipped. The assertions allow 2 s for a busy machine where the target is 1 s; the measured
figures are printed.
"""
import fcntl
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import endings_end_to_end  # noqa: E402
from endings_end_to_end import Run, is_gif, is_png  # noqa: E402
from window_end_to_end import start_xvfb  # noqa: E402

KORVELL = None
PROMPT = 2.0  # seconds allowed from the signal to the exit; the target is 1
F_SETPIPE_SZ = 1031
FIGURES = []
HEADLESS = ["--headless", "--start-time", "12:00:00"]


def wchan(pid):
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read()
    except OSError:
        return ""


def wait_until(condition, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def blocked_in_pipe_write(run, ctx):
    assert wait_until(lambda: "pipe_write" in wchan(run.proc.pid)), "never blocked writing: %s" % wchan(run.proc.pid)
    time.sleep(0.3)


# --- How a case is set up, before the run starts ---

def full_pipe_on_stdout(ctx):
    r, w = os.pipe()
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"\0" * 65536)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    ctx["stdout"] = w
    ctx["keep"] += [r, w]


def fifo_with_a_stopped_reader(ctx):
    path = os.path.join(ctx["folder"], "rec.gif")
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)  # full sooner
    ctx["keep"].append(reader)


def closed_pipe_on_stdout(ctx):
    r, w = os.pipe()
    os.close(r)
    ctx["stdout"] = w
    ctx["keep"].append(w)


def silent_display_server(ctx):
    """A TCP 'X server' on 127.0.0.1 that accepts and never answers."""
    server = socket.socket()
    for n in range(60, 200):
        try:
            server.bind(("127.0.0.1", 6000 + n))
            break
        except OSError:
            continue
    server.listen(8)
    accepted = []
    threading.Thread(target=lambda: [accepted.append(server.accept()) for _ in range(8)], daemon=True).start()
    ctx["env"]["DISPLAY"] = "127.0.0.1:%d" % n
    ctx["env"].pop("WAYLAND_DISPLAY", None)
    ctx["cleanup"].append(server.close)


# --- How a run is brought to where it blocks ---

def stop_reading_the_terminal(run, ctx):
    assert run.wait_for(lambda: b"\x1b[?1049h" in run.output), "the view never started"
    time.sleep(1)
    run._stop = True  # nobody reads the terminal from here on: it fills
    time.sleep(1.5)


def freeze(server_key):
    def block(run, ctx):
        time.sleep(2)
        assert run.proc.poll() is None, "ended before the server froze: %r" % run.proc.stderr.read()
        ctx[server_key].send_signal(signal.SIGSTOP)
        time.sleep(1.5)  # the run fills the connection and waits in the library
    return block


def find_korvell_window(ctx):
    found = []

    def look():
        found[:] = subprocess.run(["xdotool", "search", "--name", "^KORVELL$"], env=ctx["x env"],
                                  capture_output=True, text=True).stdout.split()
        return found
    assert wait_until(look), "no KORVELL window"
    return found[0]


def close_window(which):
    """xdotool windowclose: XDestroyWindow from another client, not a kill of our connection."""
    def block(run, ctx):
        time.sleep(1.5)
        window = ctx["xev window"] if which == "xev" else find_korvell_window(ctx)
        subprocess.run(["xdotool", "windowclose", window], env=ctx["x env"], check=True, timeout=10)
    return block


def window_picture(ctx):
    return subprocess.run(["import", "-window", ctx["xev window"], "-depth", "8", "rgb:-"], env=ctx["x env"],
                          capture_output=True, timeout=10).stdout


def stop_signal_then_window_gone(run, ctx):
    # Stopped meanwhile, so that the signal and the window's loss both wait when it goes on:
    # the signal came first and wins. Stopped just after a frame (the window's picture
    # changed; the recording writes in large pieces, so its size says nothing), so that the
    # one-second pause is still on when it goes on, and the wait goes back to the window's
    # events after the signal's interruption, where the loss is.
    time.sleep(1.5)
    picture = window_picture(ctx)
    assert wait_until(lambda: window_picture(ctx) != picture, 5), "no frame drawn"
    run.proc.send_signal(signal.SIGSTOP)
    assert wait_until(lambda: endings_end_to_end.process_state(run.proc.pid) == "T")
    subprocess.run(["xdotool", "windowclose", ctx["xev window"]], env=ctx["x env"], check=True, timeout=10)
    time.sleep(0.1)  # the server has told the run by then
    run.proc.send_signal(signal.SIGTERM)
    run.proc.send_signal(signal.SIGCONT)


# Each case: name, args, what it needs (x, xev, weston, view), env, its setup and the way to
# the block; the signal sent then (if any) with `prompt` for the time it may take; then the
# checks: status (negative: died of that signal), files after ({name: check}; none other may
# be there), the number of stderr lines and a text in them, the terminal back as it was.
RECORD = ["--record", "r.gif", "--screenshot", "s.png", "--pause", "0"]
OUTPUTS = {"r.gif": is_gif, "s.png": is_png}
CASES = [
    dict(name="a full pipe on standard output", args=HEADLESS + ["--frames", "5", "--record", "a.gif"],
         setup=full_pipe_on_stdout, block=blocked_in_pipe_write, sig=signal.SIGTERM, status=-signal.SIGTERM,
         after={"a.gif": is_gif}),
    dict(name="a terminal that stopped reading", args=["--terminal=blocks", "--pause", "0"], view=True, pty=True,
         env={"TERM": "xterm-256color"}, block=stop_reading_the_terminal, sig=signal.SIGHUP,
         status=-signal.SIGHUP, lines=0, restored=True),
    dict(name="a FIFO whose reader stopped", args=["--headless", "--record", "rec.gif", "--size", "100", "--pause", "0"],
         setup=fifo_with_a_stopped_reader, block=blocked_in_pipe_write, sig=signal.SIGINT,
         status=-signal.SIGINT, after={"rec.gif": "fifo"}, lines=1, says="cannot write the recording rec.gif"),
    dict(name="the X server frozen: Xlib's window", args=RECORD, x=True, block=freeze("xvfb"),
         sig=signal.SIGTERM, status=-signal.SIGTERM, after=OUTPUTS, lines=0),
    dict(name="the X server frozen: SDL's window", args=RECORD, x=True, env={"SDL_VIDEODRIVER": "x11"},
         block=freeze("xvfb"), sig=signal.SIGTERM, status=-signal.SIGTERM, after=OUTPUTS),
    dict(name="weston frozen: SDL's window on Wayland", args=RECORD, x=True, weston=True, block=freeze("weston"),
         sig=signal.SIGTERM, status=-signal.SIGTERM, after=OUTPUTS),
    dict(name="the foreign window destroyed: a quiet end", args=["--window-id", "XEV", "--record", "r.gif", "--pause", "1"], x=True,
         xev=True, block=close_window("xev"), status=0, after={"r.gif": is_gif}, lines=0),
    dict(name="a stop signal before the foreign window's loss wins",
         args=["--window-id", "XEV", "--record", "r.gif", "--pause", "1"], x=True, xev=True, block=stop_signal_then_window_gone,
         status=-signal.SIGTERM, after={"r.gif": is_gif}, lines=0),
    dict(name="our window destroyed by another client: Xlib's", args=RECORD[:4], x=True, block=close_window("own"),
         status=5, after=OUTPUTS, lines=1, says="was destroyed by another X client"),
    dict(name="our window destroyed by another client: SDL's", args=RECORD[:4], x=True,
         env={"SDL_VIDEODRIVER": "x11"}, block=close_window("own"), status=5, after=OUTPUTS, lines=1,
         says="was destroyed by another X client"),
    dict(name="the help text into a closed pipe", args=["--help"], setup=closed_pipe_on_stdout, status=1, lines=1,
         says="cannot write the help text: Broken pipe"),
    dict(name="a TCP display that never answers", args=["--record", "t.gif"], window=True, setup=silent_display_server,
         status=3, lines=1, says="did not answer within 10 seconds", wait=20),
]


class Blocked(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.has_window = os.environ.get("KORVELL_HAS_WINDOW") != "0"
        cls.has_view = os.path.exists(os.path.join(os.path.dirname(KORVELL), "korvell-terminal.so"))

    def test_every_case(self):
        for case in CASES:
            with self.subTest(case=case["name"]):
                self.one(case)

    def start_x(self, ctx):
        xvfb, display = start_xvfb()
        ctx["xvfb"] = xvfb

        def stop():
            xvfb.send_signal(signal.SIGCONT)
            xvfb.kill()
            xvfb.wait()
        self.addCleanup(stop)
        env = ctx["env"]
        env["DISPLAY"] = display
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        ctx["x env"] = dict(env)

    def start_xev(self, ctx):
        xev = subprocess.Popen(["xev"], env=ctx["x env"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
        self.addCleanup(lambda: (xev.kill(), xev.wait(), xev.stdout.close()))
        line = xev.stdout.readline()
        while "Outer window is" not in line:
            line = xev.stdout.readline()
        ctx["xev window"] = line.split("Outer window is")[1].split(",")[0].strip()
        threading.Thread(target=xev.stdout.read, daemon=True).start()

    def start_weston(self, ctx):
        runtime = tempfile.mkdtemp(prefix="korvell-blocked-runtime-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(ctx["x env"], XDG_RUNTIME_DIR=runtime)
        weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--shell=kiosk-shell.so",
                                   "--socket=korvell-blocked", "--width=900", "--height=700", "--idle-time=0"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ctx["weston"] = weston

        def stop():
            weston.send_signal(signal.SIGCONT)
            weston.kill()
            weston.wait()
        self.addCleanup(stop)
        if not wait_until(lambda: os.path.exists(os.path.join(runtime, "korvell-blocked")), 15):
            self.skipTest("weston did not start on the Xvfb")
        time.sleep(0.5)  # its shell
        ctx["env"].update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="korvell-blocked")
        ctx["env"].pop("DISPLAY")

    def one(self, case):
        if case.get("x") and not (shutil.which("Xvfb") and shutil.which("xdotool") and self.has_window):
            self.skipTest("needs Xvfb, xdotool and a build with the window")
        if case.get("window") and not self.has_window:
            self.skipTest("needs a build with the window")
        if case.get("xev") and not shutil.which("xev"):
            self.skipTest("needs xev")
        if case.get("weston") and not shutil.which("weston"):
            self.skipTest("needs weston")
        if case.get("view") and not self.has_view:
            self.skipTest("no terminal view in this build")
        folder = tempfile.mkdtemp(prefix="korvell-blocked-")
        self.addCleanup(shutil.rmtree, folder, True)
        env = dict(os.environ)
        env.update(case.get("env", {}))
        ctx = {"folder": folder, "env": env, "keep": [], "cleanup": []}
        self.addCleanup(lambda: [fd_close(fd) for fd in ctx["keep"]] + [f() for f in ctx["cleanup"]])
        if case.get("x"):
            self.start_x(ctx)
            ctx["env"].update(case.get("env", {}))
        if case.get("xev"):
            self.start_xev(ctx)
        if case.get("weston"):
            self.start_weston(ctx)
        if case.get("setup"):
            case["setup"](ctx)
        args = [ctx.get("xev window") if a == "XEV" else a for a in case["args"]]
        run = Run(folder, args, env=ctx["env"], pty=case.get("pty", False), size=(160, 60),
                  stdout=ctx.get("stdout"))
        self.addCleanup(run.close)
        if case.get("block"):
            case["block"](run, ctx)
        start = time.monotonic()
        if case.get("sig"):
            if run.proc.poll() is not None:
                self.fail("ended before the signal: %r" % run.proc.stderr.read())
            run.proc.send_signal(case["sig"])
        run.proc.wait(timeout=case.get("wait", 10))
        took = time.monotonic() - start
        status, err = run.finish()
        if case.get("sig"):
            FIGURES.append("%s: ended %.0f ms after %s" % (case["name"], took * 1000,
                                                          signal.Signals(case["sig"]).name))
            self.assertLess(took, PROMPT, "the stop signal did not end the run in time")
        else:
            FIGURES.append("%s: ended %.0f ms after the block" % (case["name"], took * 1000))
        self.assertEqual(status, case["status"], err)
        lines = err.splitlines()
        # SDL's libdecor says on Wayland that it has no plugins: not ours.
        lines = [line for line in lines if not line.startswith(("Couldn't open plugin", "No plugins found"))]
        if "lines" in case:
            self.assertEqual(len(lines), case["lines"], err)
        for line in lines:
            self.assertTrue(line.startswith("korvell: "), err)
        if "says" in case:
            self.assertIn(case["says"], err)
        if case.get("restored"):
            self.assertTrue(run.restored(), "the terminal was left changed")
        after = case.get("after", {})
        self.assertEqual(set(os.listdir(folder)), set(after), "files left behind or missing")
        for name, check in after.items():
            path = os.path.join(folder, name)
            if check == "fifo":
                self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode), "the FIFO was replaced")
                continue
            with open(path, "rb") as f:
                data = f.read()
            self.assertTrue(check(data), "%s: not a complete file (%d bytes)" % (name, len(data)))


def fd_close(fd):
    try:
        os.close(fd)
    except OSError:
        pass


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    endings_end_to_end.KORVELL = KORVELL
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    for figure in FIGURES:
        print("measured: " + figure)
    sys.exit(0 if result.wasSuccessful() else 1)
