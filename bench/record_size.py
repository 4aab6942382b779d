#!/usr/bin/env python3
"""The recorder's file sizes against the peers, in one run: four reproducible runs of all four
displays (--start-time T --frames 2240) recorded as GIF and as WebP; gifsicle -O3 (a lossless
optimiser) and gif2webp -min_size -m 6 (lossless) run on the same GIF. Goals: the GIF no larger
than gifsicle's (moonshot 0.95 x), the WebP no larger than gif2webp's. Also the time each
recording took (the program's run, recording included) and each peer's.

    python3 bench/record_size.py [KORVELL]
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

STARTS = ["12:00:00", "07:30:00", "18:45:10", "23:59:30"]
FRAMES = "2240"


def timed(args):
    began = time.monotonic()
    subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True,
                   timeout=1800)
    return time.monotonic() - began


def measure(korvell, scratch, start):
    base = os.path.join(scratch, start.replace(":", ""))
    gif, webp, optimised, converted = base + ".gif", base + ".webp", base + "-O3.gif", base + "-gif2webp.webp"
    run = [korvell, "--headless", "--start-time", start, "--frames", FRAMES, "--record"]
    t = dict(gif=timed(run + [gif]), webp=timed(run + [webp]),
             gifsicle=timed(["gifsicle", "-O3", gif, "-o", optimised]),
             gif2webp=timed(["gif2webp", "-min_size", "-m", "6", "-quiet", gif, "-o", converted]))
    size = {k: os.path.getsize(p) for k, p in (("gif", gif), ("webp", webp), ("gifsicle", optimised),
                                                 ("gif2webp", converted))}
    return start, size, t


def main():
    korvell = sys.argv[1] if len(sys.argv) > 1 else "build/korvell"
    for peer in ("gifsicle", "gif2webp"):
        if not shutil.which(peer):
            sys.exit("%s is missing: apt-get install gifsicle webp" % peer)
    with tempfile.TemporaryDirectory(prefix="korvell-record-size-") as scratch:
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda s: measure(korvell, scratch, s), STARTS))
    print("| start | GIF | gifsicle -O3 | GIF / gifsicle | WebP | gif2webp -min_size -m 6 | WebP / gif2webp |")
    print("|---|---|---|---|---|---|---|")
    for start, size, _ in results:
        print("| %s | %s | %s | %.3f | %s | %s | %.3f |" % (
            start, f"{size['gif']:,}", f"{size['gifsicle']:,}", size["gif"] / size["gifsicle"], f"{size['webp']:,}",
            f"{size['gif2webp']:,}", size["webp"] / size["gif2webp"]))
    print()
    print("| start | recording GIF | gifsicle -O3 | recording WebP | gif2webp |")
    print("|---|---|---|---|---|")
    for start, _, t in results:
        print("| %s | %.2f s | %.2f s | %.2f s | %.2f s |" % (start, t["gif"], t["gifsicle"], t["webp"], t["gif2webp"]))
    worst_gif = max(s["gif"] / s["gifsicle"] for _, s, _ in results)
    worst_webp = max(s["webp"] / s["gif2webp"] for _, s, _ in results)
    print("\nworst GIF / gifsicle -O3: %.3f (goal <= 1, moonshot <= 0.95); worst WebP / gif2webp: %.3f (goal <= 1)"
          % (worst_gif, worst_webp))


if __name__ == "__main__":
    main()
