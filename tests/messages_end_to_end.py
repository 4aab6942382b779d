#!/usr/bin/env python3
"""Every message the program writes reaches the terminal as text: hostile values quoted in a
message (environment values, file names, options, an X server's refusal reason, which libxcb
would write by itself) show their control characters escaped as \\xHH, never raw.

A case is a row of CASES: the command line, the environment it changes, and what the first
line of standard error (the program's "korvell: " line) must hold. No line may hold a control
byte (C0, DEL, C1 in UTF-8, a byte that is not UTF-8) but its newline. Cases that need Xvfb
are skipped without it.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_end_to_end import start_xvfb  # noqa: E402

KORVELL = None
HAS_WINDOW = os.environ.get("KORVELL_HAS_WINDOW") != "0"
HOSTILE = "\x1b]0;pwned\x07\x1b[2J"
HOSTILE_SHOWN = r"\x1b]0;pwned\x07\x1b[2J"


class RefusingXServer:
    """An X server on 127.0.0.1 that refuses every client with `reason`, as a server refusing
    an unauthorised client does (the setup's Failed answer)."""

    def __init__(self, reason):
        self.reason = reason
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        for number in range(60, 200):
            try:
                self.sock.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        else:
            raise unittest.SkipTest("no free X display port on 127.0.0.1")
        self.display = "127.0.0.1:%d" % number
        self.sock.listen(8)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                try:
                    head = self._read(conn, 12)
                    order = "<" if head[0:1] == b"l" else ">"
                    name_len, data_len = struct.unpack(order + "HH", head[6:10])
                    self._read(conn, (name_len + 3) // 4 * 4 + (data_len + 3) // 4 * 4)
                    padded = self.reason + b"\0" * (-len(self.reason) % 4)
                    conn.sendall(struct.pack(order + "BBHHH", 0, len(self.reason), 11, 0, len(padded) // 4) + padded)
                    conn.recv(1)  # until the client lets go
                except OSError:
                    pass

    @staticmethod
    def _read(conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                raise OSError("closed")
            data += chunk
        return data

    def close(self):
        self.sock.close()


def control_bytes(line):
    """The control characters and non-UTF-8 bytes of one line of standard error."""
    found = [b for b in line if b < 0x20 or b == 0x7F]
    text = line.decode("utf-8", "replace")
    found += [c for c in text if "\x80" <= c <= "\x9f" or c == "\ufffd"]
    return found


# (name, arguments, environment changes ("X" stands for the Xvfb's display, "REFUSING" for the
# refusing server's), needs: "x" | "window" | None, the status, what the first line holds).
CASES = [
    ("XSCREENSAVER_WINDOW with escapes", ["--root", "--frames", "2"], {"DISPLAY": "X", "XSCREENSAVER_WINDOW": HOSTILE},
     "x", 3, "XSCREENSAVER_WINDOW is not a window id: '%s'" % HOSTILE_SHOWN),
    # Escapes after the number: no host name to look up, the connection refused at once.
    ("DISPLAY with escapes", ["--frames", "2"], {"DISPLAY": ":97" + HOSTILE}, "window", 3,
     "cannot open the X display ':97%s'" % HOSTILE_SHOWN),
    ("an X server's refusal with escapes (Xlib's window)", ["--frames", "2"], {"DISPLAY": "REFUSING"}, "window", 3,
     r"': no \x1b]2;pwned\x07 clients\x1b[2J wanted"),
    ("an X server's refusal with escapes (SDL's window)", ["--frames", "2"],
     {"DISPLAY": "REFUSING", "SDL_VIDEODRIVER": "x11"}, "window", 3, r"no \x1b]2;pwned\x07 clients\x1b[2J wanted"),
    ("a file name in a folder that is not there", ["--headless", "--record", "gone" + HOSTILE + "/a.gif"], {}, None, 2,
     "'gone%s/a.gif'" % HOSTILE_SHOWN),
    ("an unknown option", ["--" + HOSTILE], {}, None, 2, "unknown option '--%s'" % HOSTILE_SHOWN),
    ("C1 controls, bytes that are not UTF-8, a backslash; other UTF-8 stays",
     [os.fsdecode(b"--start-time=\xc2\x9b2J\xff\\\xc3\xa9")], {}, None, 2, r"not '\xc2\x9b2J\xff\\é'"),
]


class Messages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="korvell-messages-")
        cls.xvfb = cls.display = None
        if shutil.which("Xvfb") and HAS_WINDOW:
            cls.xvfb, cls.display = start_xvfb(800, 600)
        cls.refusing = RefusingXServer(b"no \x1b]2;pwned\x07 clients\x1b[2J wanted")

    @classmethod
    def tearDownClass(cls):
        cls.refusing.close()
        if cls.xvfb:
            cls.xvfb.terminate()
            cls.xvfb.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_hostile_values_are_escaped_in_every_message(self):
        for name, args, changes, needs, status, shown in CASES:
            with self.subTest(name):
                if needs and not HAS_WINDOW:
                    self.skipTest("needs a build with the window")
                if needs == "x" and not self.display:
                    self.skipTest("needs Xvfb")
                env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
                for key, value in changes.items():
                    env[key] = {"X": self.display, "REFUSING": self.refusing.display}.get(value, value)
                env = {k: os.fsencode(v) for k, v in env.items()}
                proc = subprocess.run([KORVELL, *args], cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
                lines = proc.stderr.split(b"\n")
                self.assertEqual(lines[-1], b"", proc.stderr)
                self.assertTrue(lines[0].startswith(b"korvell: "), proc.stderr)
                for line in lines[:-1]:
                    self.assertEqual(control_bytes(line), [], proc.stderr)
                self.assertEqual(proc.returncode, status, proc.stderr)
                self.assertIn(shown, lines[0].decode("utf-8"))


if __name__ == "__main__":
    KORVELL = sys.argv.pop(1)
    unittest.main(verbosity=2)
