#!/usr/bin/env python3
"""Every way a run can end, replayed against the built program: what stays on disk, the exit
status, and the terminal's state afterwards. Each case works in a scratch folder of its own
(a full device of its own made with mknod there: never a system path).

A case is a row of CASES: the command line, what is in the folder before, how the run is
ended, and what must hold after. Cases that need Xvfb, xev or mknod are skipped without them.
"""
import fcntl
import os
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

KORVELL = None
RAW_OFF = termios.ECHO | termios.ICANON | termios.ISIG
OLD = b"the previous file, which must survive\n"


class Run:
    """korvell in `folder`, on a new pseudo-terminal (its controlling terminal, standard input
    and output) or with its output to `stdout`; the terminal's output drained into `output`."""

    def __init__(self, folder, args, env=None, pty=True, size=None, limit=None, stdout=None, stdin=None, setup=None):
        self.output = bytearray()
        self.master = self.slave = None
        self._stop = False

        def child_setup():
            if pty:
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGTSTP, signal.SIGXFSZ):
                signal.signal(sig, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if limit:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if setup:
                setup()

        if pty:
            self.master, self.slave = os.openpty()
            if size:
                fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
            self.before = termios.tcgetattr(self.slave)
            stdin = stdout = self.slave
        self.proc = subprocess.Popen([KORVELL, *args], cwd=folder, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                     stdout=stdout if stdout is not None else subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, preexec_fn=child_setup, env=env)
        if pty:
            self._reader = threading.Thread(target=self._drain, daemon=True)
            self._reader.start()

    def _drain(self):
        while not self._stop:
            if select.select([self.master], [], [], 0.02)[0]:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.output += data

    def raw(self):
        return termios.tcgetattr(self.slave)[3] & RAW_OFF == 0

    def wait_for(self, condition, timeout=10):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def restored(self):
        return termios.tcgetattr(self.slave) == self.before

    def finish(self, timeout=20):
        self.proc.wait(timeout=timeout)
        err = self.proc.stderr.read().decode()
        self.proc.stderr.close()
        self._stop = True
        return self.proc.returncode, err

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stop = True
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def is_png(data):
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")


def is_gif(data):
    return data.startswith(b"GIF89a") and data.endswith(b";") and len(data) > 100


# What an end does, given the run and the case's context (for X: the server and the window).
def by_signal(sig, after=0.4):
    def end(run, ctx):
        run.wait_for(run.raw)
        time.sleep(after)
        run.proc.send_signal(sig)
    return end


def type_keys(keys, after=0.3):
    def end(run, ctx):
        run.wait_for(run.raw)
        time.sleep(after)
        os.write(run.master, keys)
    return end


def stop_then_continue(run, ctx):
    assert run.wait_for(run.raw), "never raw"
    time.sleep(0.3)
    run.proc.send_signal(signal.SIGTSTP)
    assert run.wait_for(lambda: process_state(run.proc.pid) == "T"), "not stopped"
    ctx["stopped cooked"] = run.restored()
    ctx["stopped screen back"] = run.wait_for(
        lambda: run.output.rfind(b"\x1b[?1049l") > run.output.rfind(b"\x1b[?1049h"), timeout=3)
    mark = len(run.output)
    run.proc.send_signal(signal.SIGCONT)
    ctx["raw again"] = run.wait_for(run.raw)
    ctx["redrawn"] = run.wait_for(lambda: b"\x1b[?1049h" in run.output[mark:] and b"\x1b[2J" in run.output[mark:])
    os.write(run.master, b"x")


def kill_x_server(run, ctx):
    time.sleep(1.5)
    ctx["xvfb"].kill()
    ctx["xvfb"].wait()


def destroy_foreign_window(run, ctx):
    time.sleep(1.5)
    ctx["xev"].kill()
    ctx["xev"].wait()


def answer_absurd_sizes(run, ctx):
    # Answered as a terminal would, once asked.
    run.wait_for(lambda: b"\x1b[c" in run.output)
    os.write(run.master, b"\x1b[4;999999;999999t\x1b[6;999999;999999t\x1b[?62;4;22c")
    time.sleep(1)
    os.write(run.master, b"x")


# Each case: name, arguments, files before ({name: bytes, or "full" for a full device}),
# options (pty, X, env, size, limit, stdout), the end, then the checks: status (negative:
# died of that signal), files after ({name: check}), the number of stderr lines and a text in
# them, and whether the terminal is back as it was.
HEADLESS = ["--headless", "--start-time", "12:00:00"]
CASES = [
    dict(name="1 the same file for both outputs", args=HEADLESS + ["--frames", "5", "--screenshot", "s", "--record", "./s"],
         before={"s": OLD}, pty=False, status=2, after={"s": OLD}, says="name the same file"),
    dict(name="2 a file-size limit while recording", args=HEADLESS + ["--frames", "300", "--record", "good.gif"],
         before={"good.gif": OLD}, limit=4096, end=None, status=4, after={"good.gif": OLD}, lines=1,
         says="good.gif: File too large", restored=True),
    dict(name="2 a file-size limit on the screenshot", args=HEADLESS + ["--frames", "300", "--screenshot", "good.png"],
         before={"good.png": OLD}, limit=1024, status=4, after={"good.png": OLD}, lines=1,
         says="good.png: File too large", restored=True),
    dict(name="2 a full device written in place", args=HEADLESS + ["--frames", "5", "--screenshot", "full"],
         before={"full": "full"}, status=4, after={"full": "device"}, lines=1, says="full: No space left on device",
         restored=True),
    dict(name="3 SIGTERM: outputs finished, then dies of it",
         args=HEADLESS + ["--screenshot", "good.png", "--record", "term.gif"], before={"good.png": OLD},
         end=by_signal(signal.SIGTERM), status=-signal.SIGTERM, after={"good.png": is_png, "term.gif": is_gif},
         lines=0, restored=True),
    dict(name="4 no display: an existing recording untouched", args=["--record", "keep.gif"],
         before={"keep.gif": OLD}, pty=False, env={"DISPLAY": "", "WAYLAND_DISPLAY": ""}, status=3,
         after={"keep.gif": OLD}, lines=1),
    dict(name="5 the X server lost while recording", args=["--record", "lost.gif", "--screenshot", "lost.png"],
         x=True, end=kill_x_server, status=5, after={"lost.gif": is_gif, "lost.png": is_png}, lines=1,
         says="lost the connection to the X display", restored=True),
    dict(name="6 the foreign window destroyed: its owner's way to end us, quietly",
         args=["--window-id", "XEV", "--record", "gone.gif"], x=True, xev=True, end=destroy_foreign_window, status=0,
         after={"gone.gif": is_gif}, lines=0, restored=True),
    *[dict(name="7 %s restores the terminal" % signal.Signals(sig).name, args=HEADLESS, end=by_signal(sig, 0.2),
           status=-sig, restored=True, lines=0)
      for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM,
                  signal.SIGPROF, signal.SIGSTKFLT, signal.SIGPWR, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS,
                  signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE)],
    dict(name="8 a terminal of 65535 x 65535 cells", args=["--terminal=blocks", "--start-time", "12:00:00",
                                                          "--frames", "30"], size=(65535, 65535), view=True,
         status=0, restored=True),
    dict(name="9 absurd cell sizes answered", args=["--terminal", "--start-time", "12:00:00"], size=(200, 300),
         view=True, end=answer_absurd_sizes, status=0, restored=True),
    dict(name="10 stopped and continued", args=["--terminal=blocks", "--start-time", "12:00:00"], view=True,
         end=stop_then_continue, status=0, restored=True,
         ctx={"stopped cooked": True, "stopped screen back": True, "raw again": True, "redrawn": True}),
    dict(name="11 --help to a full device", args=["--help"], before={"full": "full"}, pty=False, stdout="full",
         status=1, lines=1, says="cannot write the help text: No space left on device"),
    dict(name="11 --version to a full device", args=["--version"], before={"full": "full"}, pty=False,
         stdout="full", status=1, lines=1, says="No space left on device"),
    dict(name="11 the closing text to a full device", args=HEADLESS + ["--frames", "3"], before={"full": "full"},
         pty=False, stdout="full", status=1, lines=1, says="cannot write the closing text"),
    *[dict(name="12 %s finishes the recording" % signal.Signals(sig).name,
           args=HEADLESS + ["--record", "minute.gif", "--screenshot", "last.png"], end=by_signal(sig),
           status=-sig, after={"minute.gif": is_gif, "last.png": is_png}, lines=0, restored=True)
      for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)],
    dict(name="12 a key ends it: outputs written over the old ones", args=HEADLESS + ["--record", "k.gif",
                                                                                      "--screenshot", "k.png"],
         before={"k.gif": OLD, "k.png": OLD}, end=type_keys(b"x"), status=0,
         after={"k.gif": is_gif, "k.png": is_png}, restored=True),
    dict(name="12 the end of input", args=HEADLESS + ["--record", "e.gif"], pty=False, stdin="pipe", status=0,
         after={"e.gif": is_gif}, lines=0),
]


def can_mknod():
    with tempfile.TemporaryDirectory() as d:
        try:
            os.mknod(os.path.join(d, "full"), 0o666 | stat.S_IFCHR, os.makedev(1, 7))
            return True
        except OSError:
            return False


class Endings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.mknod = can_mknod()
        cls.has_x = bool(shutil.which("Xvfb") and os.environ.get("KORVELL_HAS_WINDOW") != "0")

    def start_x(self, case, ctx, env):
        from window_end_to_end import start_xvfb
        xvfb, display = start_xvfb()
        ctx["xvfb"] = xvfb
        self.addCleanup(lambda: (xvfb.kill(), xvfb.wait()))
        env["DISPLAY"] = display
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        if case.get("xev"):
            xev = subprocess.Popen(["xev"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ctx["xev"] = xev
            self.addCleanup(lambda: (xev.kill(), xev.wait()))
            line = xev.stdout.readline()
            while "Outer window is" not in line:
                line = xev.stdout.readline()
            window = line.split("Outer window is")[1].split(",")[0].strip()
            threading.Thread(target=xev.stdout.read, daemon=True).start()
            case = dict(case, args=[window if a == "XEV" else a for a in case["args"]])
        return case

    def test_every_ending(self):
        for case in CASES:
            with self.subTest(case=case["name"]):
                self.one(case)

    def one(self, case):
        needs_full = "full" in case.get("before", {}).values()
        if needs_full and not self.mknod:
            self.skipTest("mknod is not allowed here")
        if case.get("x") and not (self.has_x and (not case.get("xev") or shutil.which("xev"))):
            self.skipTest("needs Xvfb (and xev) and a build with the window")
        if case.get("view") and not os.path.exists(os.path.join(os.path.dirname(KORVELL), "korvell-terminal.so")):
            self.skipTest("no terminal view in this build")
        folder = tempfile.mkdtemp(prefix="korvell-endings-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name, content in case.get("before", {}).items():
            path = os.path.join(folder, name)
            if content == "full":
                os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
            else:
                with open(path, "wb") as f:
                    f.write(content)
        env = dict(os.environ)
        env.update(case.get("env", {}))
        ctx = {}
        if case.get("x"):
            case = self.start_x(case, ctx, env)
        stdout = stdin = None
        if case.get("stdout"):
            stdout = os.open(os.path.join(folder, case["stdout"]), os.O_WRONLY)
            self.addCleanup(os.close, stdout)
        if case.get("stdin") == "pipe":
            r, w = os.pipe()
            os.write(w, b"II+")
            os.close(w)
            stdin = r
            self.addCleanup(os.close, r)
        run = Run(folder, case["args"], env=env, pty=case.get("pty", True), size=case.get("size"),
                  limit=case.get("limit"), stdout=stdout, stdin=stdin)
        self.addCleanup(run.close)
        if case.get("end"):
            case["end"](run, ctx)
        status, err = run.finish()
        self.assertEqual(status, case["status"], err)
        lines = err.splitlines()
        if "lines" in case:
            self.assertEqual(len(lines), case["lines"], err)
        if lines:
            self.assertTrue(lines[0].startswith("korvell: "), err)
        if "says" in case:
            self.assertIn(case["says"], err)
        if case.get("restored"):
            self.assertTrue(run.restored(), "the terminal was left changed")
        if case.get("view"):
            out = bytes(run.output)
            self.assertGreater(out.rfind(b"\x1b[?1049l"), out.rfind(b"\x1b[?1049h"), "left in the alternate screen")
            self.assertGreater(out.rfind(b"\x1b[?25h"), out.rfind(b"\x1b[?25l"), "cursor left hidden")
        for key, want in case.get("ctx", {}).items():
            self.assertEqual(ctx.get(key), want, key)
        names = set(os.listdir(folder))
        expected = set(case.get("before", {})) | {n for n, c in case.get("after", {}).items() if c is not None}
        self.assertEqual(names, expected, "files left behind or missing")
        for name, check in case.get("after", {}).items():
            path = os.path.join(folder, name)
            if check is None:
                continue
            if check == "device":
                self.assertTrue(stat.S_ISCHR(os.lstat(path).st_mode), "the device was replaced")
                continue
            with open(path, "rb") as f:
                data = f.read()
            if callable(check):
                self.assertTrue(check(data), "%s: not a complete file (%d bytes)" % (name, len(data)))
            else:
                self.assertEqual(data, check, "%s was changed" % name)


def nobody():
    """nobody's uid when this test runs as root and can give files away, else None."""
    import pwd
    try:
        return pwd.getpwnam("nobody").pw_uid if os.geteuid() == 0 else None
    except KeyError:
        return None


def plant_old_temporary_names():
    # In the child, before the program starts: its pid is known only here. Every name the
    # program once tried for its new file (.NAME.korvell-PID-0 to -99) is taken.
    for n in range(100):
        with open(".out.gif.korvell-%d-%d" % (os.getpid(), n), "w") as f:
            f.write("planted")


def in_sticky_folder(entry):
    """A shared sticky folder (1777, root's) holding out.gif: another user's link to root's
    private file, another user's file, or a link to nothing."""
    def make(folder):
        shared = os.path.join(folder, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        private = os.path.join(folder, "private")
        write_old(private)
        os.chmod(private, 0o640)
        name = os.path.join(shared, "out.gif")
        if entry == "file":
            write_old(name)
        else:
            os.symlink(private if entry == "link" else os.path.join(folder, "nowhere"), name)
        if entry != "dangling":
            os.lchown(name, nobody(), -1)
    return make


def move_folder_then(sig):
    def end(run, folder):
        assert run.wait_for(run.raw), "never raw"
        time.sleep(0.5)
        os.rename(os.path.join(folder, "sub"), os.path.join(folder, "moved"))
        time.sleep(0.3)
        run.proc.send_signal(sig)
    return end


def kill_after(seconds):
    def end(run, folder):
        assert run.wait_for(run.raw), "never raw"
        time.sleep(seconds)
        run.proc.kill()
    return end


def write_old(path):
    with open(path, "wb") as f:
        f.write(OLD)


def fifo_with_a_reader(folder):
    # The reader copies what it reads to a file: the check before the run must not be a
    # writer of its own, whose close the reader would take for the end.
    os.mkfifo(os.path.join(folder, "f.gif"))

    def read():
        with open(os.path.join(folder, "f.gif"), "rb") as fifo, open(os.path.join(folder, "got"), "wb") as got:
            got.write(fifo.read())
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    time.sleep(0.2)
    return reader


def unchanged(data):
    return data == OLD


# Each case: name, how the scratch folder is made (returning a thread to wait for, or None), the arguments (run in the folder), a
# setup in the child, the end, the status, then what holds: files by path ({path: check},
# None for a name that must not exist), whether the error line says something, and the
# count of names in the folder that must stay (None: not counted).
HOSTILE = [
    dict(name="another user's link in a sticky folder", make=in_sticky_folder("link"), root=True,
         args=HEADLESS + ["--frames", "5", "--record", "shared/out.gif"], status=2,
         says="it is a link another user made in a shared folder", after={"private": unchanged},
         link="shared/out.gif", names={"shared": 1}),
    dict(name="another user's file in a sticky folder", make=in_sticky_folder("file"), root=True,
         args=HEADLESS + ["--frames", "5", "--screenshot", "shared/out.gif"], status=2,
         says="it is another user's file in a shared folder", after={"shared/out.gif": unchanged},
         names={"shared": 1}),
    dict(name="a link to nothing", make=in_sticky_folder("dangling"), args=HEADLESS + ["--record", "shared/out.gif"],
         status=2, says="it is a link to nothing", link="shared/out.gif", after={"nowhere": None},
         names={"shared": 1}),
    dict(name="every old temporary name taken, then SIGKILL", make=lambda d: write_old(os.path.join(d, "out.gif")),
         args=HEADLESS + ["--record", "out.gif"], setup=plant_old_temporary_names, end=kill_after(1.0),
         status=-signal.SIGKILL, after={"out.gif": unchanged}, planted=100, restored=False),
    dict(name="a FIFO's reader gets the whole recording", make=fifo_with_a_reader,
         args=HEADLESS + ["--frames", "5", "--record", "f.gif"], status=0, after={"got": is_gif}, names={".": 2}),
    dict(name="the folder moved during the run", make=lambda d: os.mkdir(os.path.join(d, "sub")),
         args=HEADLESS + ["--record", "sub/out.gif"], end=move_folder_then(signal.SIGTERM), status=-signal.SIGTERM,
         after={"moved/out.gif": is_gif, "sub": None}, names={"moved": 1}),
]


class HostileOutputs(unittest.TestCase):
    """Outputs under races, in folders other users share and with memory running out."""

    def test_hostile_folders(self):
        for case in HOSTILE:
            with self.subTest(case=case["name"]):
                if case.get("root") and nobody() is None:
                    self.skipTest("needs root to give files to nobody")
                folder = tempfile.mkdtemp(prefix="korvell-hostile-")
                self.addCleanup(shutil.rmtree, folder, True)
                made = case["make"](folder)
                run = Run(folder, case["args"], setup=case.get("setup"))
                self.addCleanup(run.close)
                if case.get("end"):
                    case["end"](run, folder)
                status, err = run.finish()
                if made is not None:
                    made.join(timeout=10)  # a reader of the output, done once the program is
                self.assertEqual(status, case["status"], err)
                if case["status"] > 0:
                    self.assertTrue(err.startswith("korvell: "), err)
                    self.assertEqual(err.count("korvell: "), 1, err)
                if "says" in case:
                    self.assertIn(case["says"], err.splitlines()[0])
                if case.get("restored", True):
                    self.assertTrue(run.restored(), "the terminal was left changed")
                for path, check in case.get("after", {}).items():
                    path = os.path.join(folder, path)
                    if check is None:
                        self.assertFalse(os.path.lexists(path), path)
                        continue
                    with open(path, "rb") as f:
                        data = f.read()
                    self.assertTrue(check(data), "%s: %d bytes" % (path, len(data)))
                if case.get("link"):
                    self.assertTrue(os.path.islink(os.path.join(folder, case["link"])))
                for sub, count in case.get("names", {}).items():
                    self.assertEqual(len(os.listdir(os.path.join(folder, sub))), count, os.listdir(os.path.join(folder, sub)))
                if case.get("planted"):
                    planted = [n for n in os.listdir(folder) if n.startswith(".out.gif.korvell-%d-" % run.proc.pid)]
                    self.assertEqual(len(planted), case["planted"])
                    for n in planted:
                        with open(os.path.join(folder, n)) as f:
                            self.assertEqual(f.read(), "planted")

    def test_runs_started_together_with_the_same_output_both_write_it(self):
        # The start-up check once made and removed the output's own name: the other run,
        # meeting the name it made, was refused.
        folder = tempfile.mkdtemp(prefix="korvell-together-")
        self.addCleanup(shutil.rmtree, folder, True)
        args = [KORVELL, *HEADLESS, "--frames", "3", "--record", "out.gif"]
        refused = []
        for _ in range(40):
            if os.path.exists(os.path.join(folder, "out.gif")):
                os.unlink(os.path.join(folder, "out.gif"))
            pair = [subprocess.Popen(args, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE) for _ in range(2)]
            for p in pair:
                err = p.communicate(timeout=30)[1]
                if p.returncode != 0:
                    refused.append(err.decode().splitlines()[0])
        self.assertEqual(refused, [])
        self.assertEqual(os.listdir(folder), ["out.gif"])
        with open(os.path.join(folder, "out.gif"), "rb") as f:
            self.assertTrue(is_gif(f.read()))

    @unittest.skipUnless(os.environ.get("KORVELL_FAILING_ALLOCATION"), "needs the failing-allocation helper")
    def test_every_allocation_failing_in_turn(self):
        # From the n-th allocation of the run on, every one fails, for each n until the run no
        # longer notices: one line, the status of running out of memory or of an output that
        # could not be written, each output complete or as it was, nothing new left behind,
        # and the terminal given back.
        n, clean = 0, 0
        while clean < 3 and n < 500:
            with self.subTest(failing_from=n):
                folder = tempfile.mkdtemp(prefix="korvell-memory-")
                self.addCleanup(shutil.rmtree, folder, True)
                for name in ("o.gif", "o.png"):
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(OLD)
                env = dict(os.environ, LD_PRELOAD=os.environ["KORVELL_FAILING_ALLOCATION"],
                           KORVELL_FAIL_ALLOCATIONS_FROM=str(n))
                run = Run(folder, HEADLESS + ["--frames", "30", "--record", "o.gif", "--screenshot", "o.png"],
                          env=env)
                self.addCleanup(run.close)
                status, err = run.finish()
                clean = clean + 1 if status == 0 else 0
                self.assertIn(status, (0, 1, 4), err)
                if status == 1:
                    self.assertEqual(err, "korvell: Out of memory (error 7)\n")
                elif status == 4:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertRegex(err, r"^korvell: cannot write (the recording )?o\.(gif|png): ")
                else:
                    self.assertEqual(err, "")
                self.assertTrue(run.restored(), "the terminal was left changed")
                self.assertEqual(sorted(os.listdir(folder)), ["o.gif", "o.png"])
                with open(os.path.join(folder, "o.gif"), "rb") as f:
                    gif = f.read()
                with open(os.path.join(folder, "o.png"), "rb") as f:
                    png = f.read()
                self.assertTrue(gif == OLD or is_gif(gif), "o.gif: %d bytes" % len(gif))
                self.assertTrue(png == OLD or is_png(png), "o.png: %d bytes" % len(png))
                if status == 0:
                    self.assertTrue(is_gif(gif) and is_png(png))
            n += 1
        self.assertEqual(clean, 3, "the run never got through")
        note_line = "allocations failing from each of 0 to %d: every end clean" % (n - 1)
        print(note_line, file=sys.stderr)


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])
