#!/usr/bin/env python3
"""Signals and exits of the built program, on a real pseudo-terminal (and in a window under Xvfb).

Each stop signal must end the program within 100 ms, also in the middle of a one-second pause,
with the terminal's settings back as they were; a crash signal must put the terminal back and
still kill the process; Ctrl+C typed on the terminal is a key. The assertions allow 0.5 s for a
busy machine; the measured figures are printed.
"""
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import HELP_TEXT  # noqa: E402

KORVELL = None
PROMPT = 0.5  # seconds allowed from the signal to the exit; the target is 0.1
RAW_OFF = termios.ECHO | termios.ICANON | termios.ISIG
STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
FIGURES = []


def note(text):
    FIGURES.append(text)


class OnPty:
    """korvell with the slave side of a new pseudo-terminal as its controlling terminal and
    standard input and output; the master side is drained into `output`."""

    def __init__(self, args, ignore=(), env=None, stack=None):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self._stop = False

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for sig in STOP_SIGNALS:  # whatever the test runner inherited
                signal.signal(sig, signal.SIG_DFL)
            for sig in ignore:
                signal.signal(sig, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if stack:
                resource.setrlimit(resource.RLIMIT_STACK, (stack, resource.getrlimit(resource.RLIMIT_STACK)[1]))

        self.proc = subprocess.Popen([KORVELL, *args], stdin=self.slave, stdout=self.slave, stderr=subprocess.PIPE,
                                     preexec_fn=child_setup, env=env)
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self):
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    return
                if not data:
                    return
                self.output += data

    def settings(self):
        return termios.tcgetattr(self.slave)

    def is_raw(self):
        return self.settings()[3] & RAW_OFF == 0

    def wait_raw(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.is_raw():
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.005)
        return False

    def type(self, data):
        os.write(self.master, data)

    def unread(self):
        """Bytes typed that the program has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    def wait_read(self, timeout=10):
        """Until the program has read what was just typed; the time it was read."""
        start = time.monotonic()
        # The pseudo-terminal hands typed bytes on a moment later: see them arrive first,
        # unless the program took them at once.
        while self.unread() == 0 and time.monotonic() - start < 0.05:
            time.sleep(0.0005)
        while self.unread() > 0:
            if time.monotonic() - start > timeout or self.proc.poll() is not None:
                raise AssertionError("the program stopped reading its terminal")
            time.sleep(0.0005)
        return time.monotonic()

    def signal_and_wait(self, sig, timeout=5):
        """Send `sig`; the seconds from the signal to the exit, measured."""
        start = time.monotonic()
        self.proc.send_signal(sig)
        self.proc.wait(timeout=timeout)
        return time.monotonic() - start

    def text(self):
        """What the program wrote on the terminal, as the help text's lines."""
        self.stop_reading()
        return self.output.decode("utf-8", "replace").replace("\r\n", "\n").replace("\x1b[H\x1b[2J", "")

    def stop_reading(self):
        self._stop = True
        if self._reader.is_alive():
            self._reader.join()

    def hang_up(self):
        """Close both sides, as a terminal emulator that goes away does; the time of the hangup."""
        self.stop_reading()
        os.close(self.slave)
        self.slave = None
        at = time.monotonic()
        os.close(self.master)
        self.master = None
        return at

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if not self.proc.stderr.closed:
            self.proc.stderr.close()
        self.stop_reading()
        for name in ("master", "slave"):
            if getattr(self, name) is not None:
                os.close(getattr(self, name))
                setattr(self, name, None)


def signal_name(sig):
    return signal.Signals(sig).name


class TerminalSignals(unittest.TestCase):
    def run_on_pty(self, args=("--headless",), **kw):
        run = OnPty(list(args), **kw)
        self.addCleanup(run.close)
        if not run.wait_raw():
            run.proc.kill()
            run.proc.wait()
            self.fail("the terminal never became raw: %r" % run.proc.stderr.read())
        return run

    def test_raw_while_running_and_stop_signals_end_at_once_with_the_terminal_back(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=signal_name(sig)):
                run = self.run_on_pty()
                lflag = run.settings()[3]
                self.assertEqual(lflag & RAW_OFF, 0, "ECHO, ICANON or ISIG still on while running")
                time.sleep(0.25)
                self.assertIsNone(run.proc.poll())
                took = run.signal_and_wait(sig)
                note("%s while running: ended %.1f ms after the signal" % (signal_name(sig), took * 1000))
                self.assertEqual(run.proc.returncode, -sig)
                self.assertLess(took, PROMPT)
                self.assertEqual(run.settings(), run.before)

    def test_stop_signals_during_a_one_second_pause(self):
        results = {}

        def one(sig):
            run = OnPty(["--headless"])
            try:
                if not run.wait_raw():
                    results[sig] = "never raw"
                    return
                # "-" 18 times takes the pause from 0.1 s to 1 s; more stay at 1 s, so that a key
                # the harness saw taken together with the next one on a loaded machine is no matter.
                for _ in range(24):
                    run.type(b"-")
                    run.wait_read()
                # Two more, each typed once the one before was taken: one frame apart.
                run.type(b"-")
                taken = run.wait_read()
                run.type(b"-")
                frame = run.wait_read() - taken
                time.sleep(0.5)  # half-way through the next pause
                took = run.signal_and_wait(sig)
                results[sig] = (frame, took, run.proc.returncode, run.settings() == run.before)
            finally:
                run.close()

        threads = [threading.Thread(target=one, args=(sig,)) for sig in STOP_SIGNALS]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        for sig in STOP_SIGNALS:
            with self.subTest(signal=signal_name(sig)):
                r = results.get(sig)
                self.assertIsInstance(r, tuple, r)
                frame, took, status, restored = r
                note("%s in a 1 s pause (frame took %.2f s): ended %.1f ms after the signal" %
                     (signal_name(sig), frame, took * 1000))
                self.assertGreater(frame, 0.8, "the pause never reached one second")
                self.assertEqual(status, -sig)
                self.assertLess(took, PROMPT)
                self.assertTrue(restored, "terminal settings not restored")

    def test_an_interrupt_ignored_by_the_starter_stays_ignored(self):
        # As for a background job of a shell without job control.
        run = self.run_on_pty(ignore=(signal.SIGINT,))
        run.proc.send_signal(signal.SIGINT)
        time.sleep(0.3)
        self.assertIsNone(run.proc.poll())
        self.assertLess(run.signal_and_wait(signal.SIGTERM), PROMPT)
        self.assertEqual(run.settings(), run.before)

    @unittest.skipUnless(os.environ.get("KORVELL_FAILING_ALLOCATION"), "needs the failing-allocation helper")
    def test_running_out_of_memory_restores_the_terminal_and_reports(self):
        env = dict(os.environ, LD_PRELOAD=os.environ["KORVELL_FAILING_ALLOCATION"],
                   KORVELL_FAIL_ALLOCATIONS_AFTER_MS="500")
        run = self.run_on_pty(["--headless", "--start-time", "12:00:00"], env=env)
        deadline = time.monotonic() + 10
        while run.proc.poll() is None and time.monotonic() < deadline:
            run.type(b"I")  # keys keep the program allocating
            time.sleep(0.05)
        run.proc.wait(timeout=5)
        self.assertEqual(run.proc.returncode, 1)
        self.assertEqual(run.proc.stderr.read(), b"korvell: Out of memory (error 7)\n")
        self.assertEqual(run.settings(), run.before)

    def test_ctrl_c_typed_is_a_key_that_ends_with_the_help_text(self):
        run = self.run_on_pty()
        time.sleep(0.2)
        run.type(b"\x03")
        run.proc.wait(timeout=10)
        self.assertEqual(run.proc.returncode, 0, run.proc.stderr.read())
        self.assertEqual(run.text(), HELP_TEXT)
        self.assertEqual(run.settings(), run.before)

    def test_crash_signals_restore_the_terminal_and_still_kill(self):
        for sig in (signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(signal=signal_name(sig)):
                run = self.run_on_pty()
                time.sleep(0.2)
                took = run.signal_and_wait(sig)
                note("%s: died %.1f ms after the signal" % (signal_name(sig), took * 1000))
                self.assertEqual(run.proc.returncode, -sig)
                self.assertEqual(run.settings(), run.before)

    @unittest.skipUnless(os.environ.get("KORVELL_STACK_OVERFLOW"), "needs the stack-overflow helper")
    def test_a_stack_overflow_restores_the_terminal_and_still_kills(self):
        # A real overflow, in the main thread's next poll() once the run is going: the SIGSEGV
        # has no stack left to run on but the crash handlers' own. Headless (the settings) and
        # in the terminal view (the screen and the cursor too).
        for args in (["--headless"], ["--terminal=blocks"]):
            with self.subTest(args=args):
                env = dict(os.environ, LD_PRELOAD=os.environ["KORVELL_STACK_OVERFLOW"],
                           KORVELL_OVERFLOW_STACK_AFTER_RAW_MS="500", TERM="xterm-256color")
                run = self.run_on_pty(args, env=env, stack=8 << 20)
                run.proc.wait(timeout=10)
                self.assertEqual(run.proc.returncode, -signal.SIGSEGV)
                self.assertEqual(run.settings(), run.before)
                if args[0].startswith("--terminal"):
                    time.sleep(0.3)  # the last bytes through the pseudo-terminal
                    shown = bytes(run.output)
                    self.assertIn(b"\x1b[?1049h", shown, "the view never took the screen")
                    tail = shown[shown.rindex(b"\x1b[?1049h"):]
                    self.assertIn(b"\x1b[?25h\x1b[?1049l", tail, "screen or cursor not given back")

    def test_a_terminal_that_goes_away_ends_the_run(self):
        # With SIGHUP as it comes, and ignored as under nohup: then the hung-up terminal
        # itself ends the run.
        for ignore, status in (((), -signal.SIGHUP), ((signal.SIGHUP,), 0)):
            with self.subTest(sighup_ignored=bool(ignore)):
                run = OnPty(["--headless"], ignore=ignore)
                self.addCleanup(run.close)
                self.assertTrue(run.wait_raw())
                time.sleep(0.25)
                start = run.hang_up()
                run.proc.wait(timeout=5)
                took = time.monotonic() - start
                usage = resource.getrusage(resource.RUSAGE_CHILDREN)
                note("terminal closed%s: ended %.1f ms later" % (" (SIGHUP ignored)" if ignore else "", took * 1000))
                self.assertEqual(run.proc.returncode, status, run.proc.stderr.read())
                self.assertLess(took, PROMPT)
                self.assertLess(usage.ru_utime + usage.ru_stime, 60)  # sanity: no spinning child left


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool") and os.environ.get("KORVELL_HAS_WINDOW") != "0",
                     "needs Xvfb, xdotool and a build with the window")
class WindowSignals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from window_end_to_end import start_xvfb
        cls.xvfb, cls.display = start_xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()

    def env(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        env["DISPLAY"] = self.display
        return env

    def windows(self):
        return subprocess.run(["xdotool", "search", "--name", "^KORVELL$"], env=self.env(), capture_output=True,
                              text=True, timeout=10).stdout.split()

    def test_stop_signals_close_the_window_at_once(self):
        # Also in the middle of a one-second pause, which the window waits out in its events.
        for sig, pause in [(sig, "0.1") for sig in STOP_SIGNALS] + [(signal.SIGTERM, "1")]:
            with self.subTest(signal=signal_name(sig), pause=pause):
                run = OnPty(["--scale", "1", "--pause", pause], env=self.env())
                self.addCleanup(run.close)
                deadline = time.monotonic() + 10
                while not self.windows():
                    if run.proc.poll() is not None:
                        self.fail("ended before its window appeared: %r" % run.proc.stderr.read())
                    self.assertLess(time.monotonic(), deadline, "no window")
                    time.sleep(0.05)
                time.sleep(0.3)
                took = run.signal_and_wait(sig)
                note("%s in the window, pause %s s: ended %.1f ms after the signal" %
                     (signal_name(sig), pause, took * 1000))
                self.assertEqual(run.proc.returncode, -sig)
                self.assertLess(took, PROMPT)
                self.assertEqual(self.windows(), [])
                self.assertEqual(run.settings(), run.before)


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    for line in FIGURES:
        print("measured: " + line)
    sys.exit(0 if result.wasSuccessful() else 1)
