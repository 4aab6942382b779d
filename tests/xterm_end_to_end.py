#!/usr/bin/env python3
"""The terminal view in a real xterm under Xvfb, with the keyboard on the terminal: xterm
answers every question the view asks (device attributes, sizes, DECRQSS and XTGETTCAP as
device control strings), and none of its answers may end the run."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_end_to_end as w  # noqa: E402

SKIPPED = 77
KORVELL = None


class InXterm(w.OwnXvfb, unittest.TestCase):
    xvfb_size = (1280, 1024)

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "TMUX", "COLORTERM")}
        env.update({"DISPLAY": self.display, "LC_ALL": "C.UTF-8"})
        return env

    def run_in_xterm(self, xterm_args, args):
        scratch = tempfile.mkdtemp(prefix="korvell-xterm-")
        self.addCleanup(shutil.rmtree, scratch, True)
        status = os.path.join(scratch, "status")
        errors = os.path.join(scratch, "errors")
        # TERM as a stock xterm sets it; DISPLAY unset inside, so only the terminal view is
        # left (as over SSH) when no method is forced.
        command = 'TERM=xterm DISPLAY= "$0" "$@" 2>"%s"; echo $? > "%s.new"; mv "%s.new" "%s"; exec sleep 60' % (
            errors, status, status, status)
        xterm = subprocess.Popen(["xterm", "-geometry", "120x40", *xterm_args, "-e", "sh", "-c", command, KORVELL,
                                  *args], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xterm.kill(), xterm.wait()))
        window = None
        deadline = time.time() + 20
        while window is None and time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--sync", "--pid", str(xterm.pid)], env=self.env(),
                                   capture_output=True, text=True, timeout=30).stdout.split()
            window = found[0] if found else None
        self.assertIsNotNone(window, "xterm's window did not appear")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env(), timeout=10)
        return window, status, errors

    def test_the_answers_of_xterm_never_end_the_view(self):
        cases = [
            ("chosen by itself", [], []),
            ("blocks", [], ["--terminal=blocks"]),
            ("sixel", [], ["--terminal=sixel"]),
            ("chosen by itself, sixel terminal", ["-ti", "vt340"], ["--terminal"]),
        ]
        for what, xterm_args, args in cases:
            with self.subTest(what):
                window, status, errors = self.run_in_xterm(xterm_args, args)
                time.sleep(3)
                self.assertFalse(os.path.exists(status), "the run ended by itself, status %s, %r" % (
                    open(status).read().strip() if os.path.exists(status) else "?", open(errors).read()))
                subprocess.run(["xdotool", "type", "--window", window, "q"], env=self.env(), timeout=10)
                # A loaded machine (the sanitizers' suite runs beside kitty and QEMU) can keep
                # xterm drawing for long before it reads the keyboard.
                deadline = time.time() + 45
                while not os.path.exists(status) and time.time() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(status), "a typed q did not end the run: %r" % open(errors).read())
                self.assertEqual(open(status).read().strip(), "0")
                self.assertEqual(open(errors).read(), "")


if __name__ == "__main__":
    missing = [tool for tool in ("xterm", "Xvfb", "xdotool") if not shutil.which(tool)]
    if missing:
        print("%s not installed: xterm end-to-end tests skipped" % ", ".join(missing))
        sys.exit(SKIPPED)
    KORVELL = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
