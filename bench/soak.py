#!/usr/bin/env python3
"""Two simulated days and ten million frames at delay 0, in well under two minutes.

    python3 bench/soak.py BUILD/korvell [BUILD/bench/korvell_soak]

1. korvell_soak (bench/soak.cpp) runs the display cycle from 23:59:00 over 48 simulated hours
   at the default delay, across both midnights, without a key, and looks at every frame: the
   display changes every display_length seconds, the countdown cells always show exactly the
   three characters of the seconds left, the peak resident memory stays where it was after
   the first hour; then ten million frames at delay 0.
2. The program itself runs the same two days (`--headless --start-time 23:59:00 --frames N`,
   standard input /dev/null: the console, no keys) and must end normally with the help text
   and the very picture the driver ended with; its resident memory is sampled while it runs.
3. The program runs ten million frames at delay 0 on the real clock, with "+" as every key
   (redirected input: one byte per frame), and must end normally at the end of its input.

Prints the figures; exits 0 when every check held.
"""
import os
import subprocess
import sys
import tempfile
import time

FRAMES_AT_DELAY_0 = 10_000_000


def run_sampled(args, stdin):
    """Run to the end, sampling the resident memory; (status, stdout, stderr, seconds, peak
    resident memory in KB a quarter of a second in, shortly before the end, and at the end).
    "Shortly before" leaves out the last 0.15 s, where the screenshot is encoded. The peak is
    VmHWM: getrusage's ru_maxrss would carry this script's own peak over the exec."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        p = subprocess.Popen(args, stdin=stdin, stdout=out, stderr=err)
        samples = []  # (time, VmHWM)
        while True:
            pid, wait_status = os.waitpid(p.pid, os.WNOHANG)
            if pid == p.pid:
                break
            try:
                if time.monotonic() - start >= 0.25:
                    with open("/proc/%d/status" % p.pid) as f:
                        samples += [(time.monotonic(), int(line.split()[1])) for line in f if line.startswith("VmHWM:")]
            except OSError:
                pass
            time.sleep(0.05)
        end = time.monotonic()
        p.returncode = os.waitstatus_to_exitcode(wait_status)
        out.seek(0)
        err.seek(0)
        before_end = [kb for t, kb in samples if t < end - 0.15]
        return (p.returncode, out.read(), err.read(), end - start, samples[0][1] if samples else 0,
                before_end[-1] if before_end else 0, samples[-1][1] if samples else 0)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    korvell = os.path.abspath(sys.argv[1])
    driver = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(korvell), "bench", "korvell_soak")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        driver_png = os.path.join(tmp, "driver.png")
        program_png = os.path.join(tmp, "program.png")

        started = time.monotonic()
        d = subprocess.run([driver, "--screenshot", driver_png], capture_output=True, text=True)
        print(d.stdout, end="")
        print("driver.wall_s: %.2f" % (time.monotonic() - started))
        if d.returncode != 0:
            failures.append("the soak driver failed (status %d) %s" % (d.returncode, d.stderr.strip()))
        figures = dict(line.split(": ", 1) for line in d.stdout.splitlines() if ": " in line)
        frames = int(figures.get("days.frames", "0"))

        if frames > 0:
            with open(os.devnull, "rb") as console:
                status, out, err, seconds, rss_first, rss_last, rss_end = run_sampled(
                    [korvell, "--headless", "--start-time", "23:59:00", "--frames", str(frames),
                     "--screenshot", program_png], console)
            print("program.days.frames: %d" % frames)
            print("program.days.wall_s: %.2f" % seconds)
            print("program.days.peak_rss_kb: after 0.25 s %d, before the end %d, with the screenshot %d" %
                  (rss_first, rss_last, rss_end))
            if status != 0 or not out.startswith(b"KORVELL  version 1.1"):
                failures.append("the program's two days ended with status %d: %r" % (status, err[-300:]))
            elif open(program_png, "rb").read() != open(driver_png, "rb").read():
                failures.append("the program's last picture differs from the driver's")
            if rss_first and rss_last - rss_first > 1024:
                failures.append("the program's resident memory grew from %d KB to %d KB" % (rss_first, rss_last))

        keys = os.path.join(tmp, "keys")
        with open(keys, "wb") as f:
            f.write(b"+" * FRAMES_AT_DELAY_0)
        with open(keys, "rb") as redirected:
            status, out, err, seconds, rss_first, rss_last, rss_end = run_sampled([korvell, "--headless"], redirected)
        print("program.fast.frames: %d (real clock, delay 0 from the third frame)" % FRAMES_AT_DELAY_0)
        print("program.fast.wall_s: %.2f (%.0f frames/s)" % (seconds, FRAMES_AT_DELAY_0 / seconds))
        print("program.fast.peak_rss_kb: after 0.25 s %d, before the end %d, at the end %d" %
              (rss_first, rss_last, rss_end))
        if status != 0 or out != b"" or err != b"":
            failures.append("the program's fast run ended with status %d: %r" % (status, err[-300:]))
        if rss_first and rss_last - rss_first > 1024:
            failures.append("the fast run's resident memory grew from %d KB to %d KB" % (rss_first, rss_last))

    print("soak.wall_s: %.2f" % (time.monotonic() - started))
    for f in failures:
        print("FAIL: " + f)
    print("soak: %s" % ("passed" if not failures else "%d failed" % len(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
