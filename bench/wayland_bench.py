#!/usr/bin/env python3
"""--wallpaper and --overlay on a headless sway with two outputs (1280x720, and 2560x1440 at
scale 2) beside the X11 window under Xvfb (1920x1080), in one run: CPU at the default delay
per output against the window's, peak resident memory with two outputs against 8 MB, and the
time from start to the compositor's first drawing of the picture against 100 ms. The shared
memory of the buffers the compositor reads is said beside the resident memory.

Usage: bench/wayland_bench.py KORVELL [SECONDS] [REPEATS]    (defaults 30 and 3: medians)
"""
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
import wayland_end_to_end as wayland  # noqa: E402
import window_bench  # noqa: E402

RSS_LIMIT_MB = 8.0
FIRST_PICTURE_LIMIT_MS = 100.0


def buffer_memory_mb(korvell, sway):
    """The size of the buffers' files (memfd) a resting wallpaper holds, in MB."""
    proc = sway.start("--wallpaper")
    time.sleep(2.0)
    total = 0
    fd_dir = "/proc/%d/fd" % proc.pid
    for fd in os.listdir(fd_dir):
        try:
            if "korvell-wayland" in os.readlink(os.path.join(fd_dir, fd)):
                total += os.stat(os.path.join(fd_dir, fd)).st_size
        except OSError:
            pass
    proc.terminate()
    proc.wait()
    return total / 1048576.0


def first_picture_ms(korvell, sway):
    """From the start to the compositor's frame callback for the first commit with a buffer:
    libwayland's debug log stamps each message with the real-time clock's microseconds, taken
    to 32 bits and shown as milliseconds."""
    start = time.time()
    proc = sway.start("--wallpaper", WAYLAND_DEBUG="1")
    time.sleep(1.5)
    proc.terminate()
    _, err = proc.communicate()
    attached = False
    for line in err.decode("utf-8", "replace").splitlines():
        m = re.match(r"\[\s*(\d+)\.(\d+)\]\s+(\S+)", line)
        if not m:
            continue
        stamp, message = int(m.group(1)) + int(m.group(2)) / 1000.0, m.group(3)
        if "wl_surface" in message and ".attach(" in line:
            attached = True
        elif attached and "wl_callback" in message and ".done(" in line:
            wrap = 2 ** 32 / 1000.0
            return (stamp - (start * 1e6 % 2 ** 32) / 1000.0) % wrap
    return None


def main():
    korvell = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    wayland.KORVELL = korvell
    xvfb, display = window_bench.start_xvfb()
    x_env = dict(os.environ, DISPLAY=display)
    x_env.pop("WAYLAND_DISPLAY", None)
    sway = wayland.Sway()
    try:
        sway.configure()
        cases = [("X11 window --scale 1", [korvell, "--scale", "1"], x_env, 1),
                 ("--wallpaper", wayland.user_prefix() + [korvell, "--wallpaper"], sway.env(), 2),
                 ("--overlay", wayland.user_prefix() + [korvell, "--overlay"], sway.env(), 2)]
        results = {name: [] for name, *_ in cases}
        for _ in range(repeats):  # interleaved, so that the machine's load falls on all alike
            for name, command, env, _ in cases:
                results[name].append(window_bench.rest(command, env, seconds))
        window_cpu = statistics.median(c for c, _ in results[cases[0][0]])
        ok = True
        for name, _, _, outputs in cases:
            cpu = statistics.median(c for c, _ in results[name]) / outputs
            rss = statistics.median(r for _, r in results[name])
            line = "%-22s cpu per output %.2f %% [%s], peak resident %.1f MB" % (
                name, cpu, " ".join("%.2f" % (c / outputs) for c, _ in results[name]), rss)
            if outputs > 1:
                cpu_ok, rss_ok = cpu <= window_cpu, rss <= RSS_LIMIT_MB
                ok = ok and cpu_ok and rss_ok
                line += " (%.2fx the window's CPU %s; %s %.0f MB)" % (
                    cpu / window_cpu if window_cpu else 0, "ok" if cpu_ok else "OVER", "within" if rss_ok else "OVER",
                    RSS_LIMIT_MB)
            print(line)
        print("buffers the compositor reads (shared memory, two outputs): %.1f MB" % buffer_memory_mb(korvell, sway))
        times = [t for t in (first_picture_ms(korvell, sway) for _ in range(5)) if t is not None]
        if times:
            first = statistics.median(times)
            ok = ok and first <= FIRST_PICTURE_LIMIT_MS
            print("start to the first picture drawn, --wallpaper: median %.0f ms [%s] (%s %.0f ms)" %
                  (first, " ".join("%.0f" % t for t in times), "within" if first <= FIRST_PICTURE_LIMIT_MS else "OVER",
                   FIRST_PICTURE_LIMIT_MS))
        else:
            ok = False
            print("start to the first picture: not found in the debug log")
    finally:
        sway.stop()
        xvfb.terminate()
        xvfb.wait()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
