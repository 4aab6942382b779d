#!/usr/bin/env python3
"""Frames per second at delay 0, headless, in one run: keys from a terminal (a pseudo-terminal
this script holds; "+" typed twice, then nothing) against keys from a redirected file (one "+"
read per frame). Both run the same number of frames on the real clock and report through
KORVELL_STATS=1; the first two frames pause 0.1 s and 0.05 s in both, so the two runs carry the
same start-up.

    python3 bench/terminal_rate.py [KORVELL] [FRAMES] [REPEATS]
"""
import os
import pty
import re
import select
import statistics
import subprocess
import sys
import tempfile
import time

STATS = re.compile(rb"([0-9]+) frames in ([0-9.]+) s: ([0-9.]+) frames/s")


def file_rate(korvell, frames, scratch):
    keys = os.path.join(scratch, "keys")
    with open(keys, "wb") as f:
        f.write(b"+" * frames)
    with open(keys, "rb") as stdin:
        r = subprocess.run([korvell, "--headless"], stdin=stdin, capture_output=True,
                           env=dict(os.environ, KORVELL_STATS="1"), timeout=600)
    return float(STATS.search(r.stderr).group(3))


def pty_rate(korvell, args, typed=b""):
    """Frames per second (KORVELL_STATS=1) of a run with `args` on a pseudo-terminal of its own,
    `typed` typed on it 50 ms after the start; a run still going after ten minutes is ended."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["KORVELL_STATS"] = "1"
        os.execv(korvell, [korvell, *args])
    out = b""
    start = time.monotonic()
    while True:
        if time.monotonic() - start > 600:
            os.kill(pid, 15)
        if typed and time.monotonic() - start > 0.05:
            os.write(fd, typed)
            typed = b""
        ready, _, _ = select.select([fd], [], [], 0.01)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    return float(STATS.search(out).group(3))


def terminal_rate(korvell, frames):
    return pty_rate(korvell, ["--headless", "--frames", str(frames)], typed=b"++")


def main():
    korvell = sys.argv[1] if len(sys.argv) > 1 else "build/korvell"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 3_000_000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory(prefix="korvell-terminal-rate-") as scratch:
        files, terminals = [], []
        for _ in range(repeats):
            files.append(file_rate(korvell, frames, scratch))
            terminals.append(terminal_rate(korvell, frames))
    f, t = statistics.median(files), statistics.median(terminals)
    print(f"redirected file: {f:,.0f} frames/s (runs: {', '.join(f'{x:,.0f}' for x in files)})")
    print(f"terminal:        {t:,.0f} frames/s (runs: {', '.join(f'{x:,.0f}' for x in terminals)})")
    goal = min(2_000_000, 0.75 * f)
    print(f"terminal / file: {t / f:.2f}; goal: at least {goal:,.0f} frames/s "
          f"(2 M, or 75 % of the file rate if lower): {'met' if t >= goal else 'NOT met'}")


if __name__ == "__main__":
    main()
