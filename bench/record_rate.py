#!/usr/bin/env python3
"""--record against the same run without it, in one run, headless, alternating (which side goes
first alternates from round to round), min/median/max of REPEATS rounds:

- at the default pause on the simulated clock (PAUSE_FRAMES frames, no keys): every shown
  picture is a GIF frame of its own, so this is the encoder's case. The figure is each side's
  CPU time (user + system, from wait4) less that of the same command with --frames 1, so that
  the start-up (the same both ways, and most of a run without recording this short) does not
  hide the cost of a frame; the whole commands' ratio is printed too.
- at delay 0 (FRAMES times "+" from a file, one read per frame, so delay 0 from the third frame
  on), on the simulated clock (which stands still without pauses: every picture merges into one
  GIF frame) and on the real clock (a GIF frame every two hundredths). Times are the program's
  own (KORVELL_STATS=1).

    python3 bench/record_rate.py [KORVELL] [FRAMES] [REPEATS] [PAUSE_FRAMES]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

STATS = re.compile(rb"([0-9]+) frames in ([0-9.]+) s")


def run(korvell, keys, extra):
    """The program's own seconds (KORVELL_STATS) and its CPU seconds."""
    with open(keys, "rb") as stdin:
        p = subprocess.Popen([korvell, "--headless", *extra], stdin=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=dict(os.environ, KORVELL_STATS="1"))
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(err.decode())
    return float(STATS.search(err).group(2)), usage.ru_utime + usage.ru_stime


def spread(values):
    return "%.2f/%.2f/%.2f" % (min(values), statistics.median(values), max(values))


def default_pause(korvell, scratch, frames, repeats):
    gif = os.path.join(scratch, "pause.gif")
    clock = ["--start-time", "12:00:00.00"]
    sides = {"plain": lambda n: clock, "recorded": lambda n: clock + ["--record", gif if n > 1 else gif + ".1.gif"]}
    cpu = {(side, n): [] for side in sides for n in (1, frames)}
    for round_ in range(repeats):
        order = list(sides) if round_ % 2 == 0 else list(reversed(sides))
        for side in order:
            for n in (frames, 1):
                cpu[side, n].append(run(korvell, os.devnull, sides[side](n) + ["--frames", str(n)])[1])
    net = {side: [a - b for a, b in zip(cpu[side, frames], cpu[side, 1])] for side in sides}
    ratios = [r / p for r, p in zip(net["recorded"], net["plain"])]
    whole = [r / p for r, p in zip(cpu["recorded", frames], cpu["plain", frames])]
    per_frame = lambda side: statistics.median(net[side]) / frames * 1e6
    print(f"default pause, simulated clock, {frames:,} frames: CPU less the start-up "
          f"{statistics.median(net['plain']) * 1e3:.1f} ms without --record ({per_frame('plain'):.2f} us a frame), "
          f"{statistics.median(net['recorded']) * 1e3:.1f} ms with it ({per_frame('recorded'):.2f} us a frame): "
          f"{spread(ratios)} x min/median/max (goal: within 5 x); whole commands {spread(whole)} x; "
          f"start-up {statistics.median(cpu['plain', 1]) * 1e3:.1f} / {statistics.median(cpu['recorded', 1]) * 1e3:.1f} ms; "
          f"GIF {os.path.getsize(gif):,} bytes")


def delay_zero(korvell, scratch, frames, repeats):
    keys = os.path.join(scratch, "keys")
    with open(keys, "wb") as f:
        f.write(b"+" * frames)
    gif = os.path.join(scratch, "run.gif")
    for name, clock in (("simulated clock", ["--start-time", "12:00:00.00"]), ("real clock", [])):
        sides = {"plain": clock, "recorded": clock + ["--record", gif]}
        seconds = {side: [] for side in sides}
        for round_ in range(repeats):
            for side in (sides if round_ % 2 == 0 else list(reversed(sides))):
                seconds[side].append(run(korvell, keys, sides[side])[0])
        p, r = statistics.median(seconds["plain"]), statistics.median(seconds["recorded"])
        ratios = [b / a if a > 0 else float("nan") for a, b in zip(seconds["plain"], seconds["recorded"])]
        print(f"delay 0, {name}: {frames:,} frames in {p:.3f} s without --record, {r:.3f} s with it: "
              f"{r / p:.2f} x of the medians, {spread(ratios)} x min/median/max by round "
              f"(goal: within 1.5 x); GIF {os.path.getsize(gif):,} bytes")


def main():
    korvell = sys.argv[1] if len(sys.argv) > 1 else "build/korvell"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    pause_frames = int(sys.argv[4]) if len(sys.argv) > 4 else 22_400
    with tempfile.TemporaryDirectory(prefix="korvell-record-rate-") as scratch:
        default_pause(korvell, scratch, pause_frames, repeats)
        delay_zero(korvell, scratch, frames, repeats)


if __name__ == "__main__":
    main()
