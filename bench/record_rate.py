#!/usr/bin/env python3
"""--record at delay 0 against the same run without it, in one run: headless, keys from a file
(FRAMES times "+", one read per frame, so delay 0 from the third frame on), on the simulated
clock (which stands still without pauses: every picture merges into one GIF frame) and on the
real clock (a GIF frame every two hundredths). Times are the program's own (KORVELL_STATS=1).

    python3 bench/record_rate.py [KORVELL] [FRAMES] [REPEATS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

STATS = re.compile(rb"([0-9]+) frames in ([0-9.]+) s")


def seconds(korvell, keys, extra):
    with open(keys, "rb") as stdin:
        r = subprocess.run([korvell, "--headless", *extra], stdin=stdin, capture_output=True,
                           env=dict(os.environ, KORVELL_STATS="1"), timeout=600)
    if r.returncode != 0:
        sys.exit(r.stderr.decode())
    return float(STATS.search(r.stderr).group(2))


def main():
    korvell = sys.argv[1] if len(sys.argv) > 1 else "build/korvell"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory(prefix="korvell-record-rate-") as scratch:
        keys = os.path.join(scratch, "keys")
        with open(keys, "wb") as f:
            f.write(b"+" * frames)
        gif = os.path.join(scratch, "run.gif")
        for name, clock in (("simulated clock", ["--start-time", "12:00:00.00"]), ("real clock", [])):
            plain, recorded = [], []
            for _ in range(repeats):
                plain.append(seconds(korvell, keys, clock))
                recorded.append(seconds(korvell, keys, clock + ["--record", gif]))
            p, r = statistics.median(plain), statistics.median(recorded)
            print(f"{name}: {frames:,} frames in {p:.3f} s without --record, {r:.3f} s with it: "
                  f"{r / p:.2f} x (goal: within 2 x); GIF {os.path.getsize(gif):,} bytes")


if __name__ == "__main__":
    main()
