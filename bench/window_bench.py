#!/usr/bin/env python3
"""The window against a stock screensaver hack, in one run on one Xvfb (1920x1080, black root):
CPU and peak resident memory at the default delay at scales 1, 2 and 3 beside xscreensaver's
deco (Debian's xscreensaver-data), and the time from start to the first picture.

Usage: bench/window_bench.py KORVELL [SECONDS] [REPEATS]    (defaults 30 and 3: medians)

greynetic (Debian's xscreensaver-data-extra), the quickest stock hack to its first picture, is
measured beside it where it is installed.
"""
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
import window_end_to_end  # noqa: E402

W, H = 1920, 1080
PEER = "/usr/libexec/xscreensaver/deco"
# The quickest of the stock hacks to its first picture (Debian's xscreensaver-data-extra).
FIRST_PEER = "/usr/libexec/xscreensaver/greynetic"


def start_xvfb():
    return window_end_to_end.start_xvfb(W, H, ["-br"])


def rest(command, env, seconds):
    """CPU (% of one core) and peak resident memory (MB) of `command` resting for `seconds`."""
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    time.sleep(1.0)

    def cpu_ticks():
        fields = open("/proc/%d/stat" % proc.pid).read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime

    t0, c0 = time.time(), cpu_ticks()
    time.sleep(seconds)
    t1, c1 = time.time(), cpu_ticks()
    peak = next(int(line.split()[1]) for line in open("/proc/%d/status" % proc.pid) if line.startswith("VmHWM"))
    proc.terminate()
    proc.wait()
    return 100.0 * (c1 - c0) / os.sysconf("SC_CLK_TCK") / (t1 - t0), peak / 1024.0


def first_picture_ms(korvell, env, display, command=None, region=None):
    """From the start of KORVELL (or `command`, drawing in `region` of the root: left, top,
    width, height) to its first drawing on the screen (the black root)."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    root = x.XDefaultRootWindow(d)
    # The bottom rows of the picture at scale 1 (the window centred, a border of 8): the
    # countdown is drawn there from the first frame on. A small grab polls often.
    ww, wh = 640, 16
    left, top = (W - 656) // 2 + 8, (H - 496) // 2 + 8 + 464
    if region:
        left, top, ww, wh = region

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]

    start = time.perf_counter()
    proc = subprocess.Popen(command or [korvell, "--scale", "1"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    elapsed = None
    while time.perf_counter() - start < 5:
        image = x.XGetImage(d, root, left, top, ww, wh, 0xFFFFFF, 2)  # ZPixmap
        if image:
            img = XImage.from_address(image)
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            x.XFree(ctypes.c_void_p(img.data))
            x.XFree(ctypes.c_void_p(image))
            if data.count(0) != len(data):
                elapsed = (time.perf_counter() - start) * 1000
                break
    proc.terminate()
    proc.wait()
    return elapsed


def main():
    korvell = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        cases = [("deco (peer)", [PEER])] if os.path.exists(PEER) else []
        cases += [("greynetic", [FIRST_PEER])] if os.path.exists(FIRST_PEER) else []
        cases += [("korvell --scale %d" % s, [korvell, "--scale", str(s)]) for s in (1, 2, 3)]
        results = {name: [] for name, _ in cases}
        for _ in range(repeats):  # interleaved, so that the machine's load falls on all alike
            for name, command in cases:
                results[name].append(rest(command, env, seconds))
        peer = results.get("deco (peer)")
        peer_rss = statistics.median(r for _, r in peer) if peer else None
        peer_cpu = statistics.median(c for c, _ in peer) if peer else None
        grey = results.get("greynetic")
        grey_rss = statistics.median(r for _, r in grey) if grey else None
        for name, _ in cases:
            cpu = statistics.median(c for c, _ in results[name])
            rsses = [r for _, r in results[name]]
            rss = statistics.median(rsses)
            ratio = " (%.2fx the peer's memory, CPU %.2fx" % (rss / peer_rss, cpu / peer_cpu) if peer else " ("
            ratio += ", %.2fx greynetic's memory)" % (rss / grey_rss) if grey else ")"
            print("%-20s cpu %.2f %% [%s], peak resident %.2f MB (min %.2f, max %.2f)%s" %
                  (name, cpu, " ".join("%.2f" % c for c, _ in results[name]), rss, min(rsses), max(rsses),
                   ratio.replace("(, ", "(")))
        # Alternating with the stock hack: its window is mapped at the top left, where it is
        # polled (the whole window it opens at its default size, 600x480).
        times, peer_times = [], []
        for _ in range(max(5, repeats)):
            times.append(first_picture_ms(korvell, env, display))
            if os.path.exists(FIRST_PEER):
                peer_times.append(first_picture_ms(korvell, env, display, [FIRST_PEER, "-geometry", "600x480+0+0"],
                                                   (0, 0, 600, 480)))
        print("start to first picture, scale 1: median %.1f ms [%s]" %
              (statistics.median(t for t in times if t is not None), " ".join("%.0f" % t for t in times if t)))
        if [t for t in peer_times if t]:
            peer_median = statistics.median(t for t in peer_times if t is not None)
            print("greynetic (peer) to its first picture: median %.1f ms [%s]; korvell %.2fx" %
                  (peer_median, " ".join("%.0f" % t for t in peer_times if t),
                   statistics.median(t for t in times if t is not None) / peer_median))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
