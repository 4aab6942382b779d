#!/usr/bin/env python3
"""--wallpaper and --overlay on a headless sway with two outputs (1280x720, and 2560x1440 at
scale 2, where the picture takes factors 1 and 3) beside the X11 window under Xvfb (2560x1600)
at scales 1 and 3, in one run: CPU at the default delay per output against the window's at
the same factors (the two outputs' sum against the two windows' sum), peak resident memory with two outputs against 8 MB, and the
time from start to the compositor's first drawing of the picture against 100 ms. The shared
memory of the buffers the compositor reads is said beside the resident memory.

Usage: bench/wayland_bench.py KORVELL [SECONDS] [REPEATS]    (defaults 30 and 3: medians)
"""
import os
import re
import shutil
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
        m = re.match(r"\[\s*(\d+)\.(\d+)\]", line)
        if not m:
            continue
        stamp = int(m.group(1)) + int(m.group(2)) / 1000.0
        if re.search(r"wl_surface@\d+\.attach\(wl_buffer", line):
            attached = True
        elif attached and re.search(r"wl_callback@\d+\.done\(", line):
            wrap = 2 ** 32 / 1000.0
            return (stamp - (start * 1e6 % 2 ** 32) / 1000.0) % wrap
    return None


def main():
    korvell = os.path.abspath(sys.argv[1])
    staged = None
    if os.geteuid() == 0:  # sway's user must reach the program and its modules
        staged, korvell = wayland.staged_program(korvell)
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    wayland.KORVELL = korvell
    xvfb, display = window_bench.window_end_to_end.start_xvfb(2560, 1600, ["-br"])
    x_env = dict(os.environ, DISPLAY=display)
    x_env.pop("WAYLAND_DISPLAY", None)
    sway = wayland.Sway()
    try:
        sway.configure()
        cases = [("X11 window --scale 1", [korvell, "--scale", "1"], x_env),
                 ("X11 window --scale 3", [korvell, "--scale", "3"], x_env),
                 ("--wallpaper", wayland.user_prefix() + [korvell, "--wallpaper"], sway.env()),
                 ("--overlay", wayland.user_prefix() + [korvell, "--overlay"], sway.env())]
        results = {name: [] for name, *_ in cases}
        for _ in range(repeats):  # interleaved, so that the machine's load falls on all alike
            for name, command, env in cases:
                results[name].append(window_bench.rest(command, env, seconds))
        cpu = {name: statistics.median(c for c, _ in results[name]) for name, *_ in cases}
        rss = {name: statistics.median(r for _, r in results[name]) for name, *_ in cases}
        windows = cpu["X11 window --scale 1"] + cpu["X11 window --scale 3"]
        ok = True
        for name, *_ in cases:
            line = "%-22s cpu %.2f %% [%s], peak resident %.1f MB" % (
                name, cpu[name], " ".join("%.2f" % c for c, _ in results[name]), rss[name])
            if not name.startswith("X11"):
                cpu_ok, rss_ok = cpu[name] <= windows, rss[name] <= RSS_LIMIT_MB
                ok = ok and cpu_ok and rss_ok
                line += "; per output %.2f %%, %.2fx the windows' (%s); %s %.0f MB" % (
                    cpu[name] / 2, cpu[name] / windows if windows else 0, "ok" if cpu_ok else "OVER",
                    "within" if rss_ok else "OVER", RSS_LIMIT_MB)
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
        if staged:
            shutil.rmtree(staged, ignore_errors=True)
        xvfb.terminate()
        xvfb.wait()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
