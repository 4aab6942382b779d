#!/usr/bin/env python3
"""The page against its goals, side by side with the native program in one run:
everything a first visit downloads (the page, its script, the program, the service worker,
the manifest and the icons) gzipped; the first picture on a warm cache against a bare page
that draws one canvas frame; frames per second at delay 0 in the page against the native
headless program at delay 0 on a console (a pseudo-terminal, --pause 0, no key typed: no byte
read and no status printed per frame), and with its keys from a file as before (a "+" read
and the status printed each frame, which flatters the page); and the page's renderer CPU at
the default delay.

usage: web_bench.py PAGE_DIR KORVELL [SECONDS [ROUNDS [OTHER_PAGE_DIR]]]   (PAGE_DIR: build-web/web)
SECONDS 0: the sizes and the first picture alone. ROUNDS: rounds of the first picture (15 loads
of each page a round), with their least, median and largest ratios; OTHER_PAGE_DIR: another
build of the page (an older commit's) timed in the same rounds, in turn with the two others.
Needs chromium and puppeteer-core (see the README's "In the browser").
"""
import functools
import gzip
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_rate import pty_rate  # noqa: E402


STATS = re.compile(rb"([0-9]+) frames in ([0-9.]+) s: ([0-9.]+) frames/s")


def console_rate(korvell, frames):
    """Frames per second headless on a pseudo-terminal at --pause 0, nothing typed."""
    return pty_rate(korvell, ["--headless", "--pause", "0", "--frames", str(frames)])


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript", ".webmanifest": "application/manifest+json"}

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    page_dir, korvell = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    other_dir = sys.argv[5] if len(sys.argv) > 5 else None

    # The service worker keeps every file of the folder on the first visit: all of it is
    # downloaded once.
    sizes = {}
    for folder, _, names in os.walk(page_dir):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                sizes[os.path.relpath(path, page_dir)] = len(gzip.compress(f.read(), 9))
    total = sum(sizes.values())
    # The program's korvell.js is one of the page's scripts (the last), counted alone as a file
    # of its own would be (an older build has it as one).
    files = len(sizes)
    if "korvell.js" not in sizes:
        with open(os.path.join(page_dir, "index.html"), encoding="utf-8") as f:
            script = re.findall(r"<script>\n?(.*?)</script>", f.read(), re.S)[-1]
        sizes["korvell.js"] = len(gzip.compress(script.encode(), 9))
    program = sizes["korvell.wasm"] + sizes["korvell.js"]
    print(f"first visit: {files} files, {total / 1024:.1f} KB gzipped (goal: at most 80 KB); of it "
          f"korvell.wasm {sizes['korvell.wasm'] / 1024:.1f} KB + korvell.js (in index.html) "
          f"{sizes['korvell.js'] / 1024:.1f} KB = {program / 1024:.1f} KB (goal: at most 48 KB), "
          f"index.html {sizes['index.html'] / 1024:.1f} KB with it, the rest "
          f"{(total - sizes['korvell.wasm'] - sizes['index.html']) / 1024:.1f} KB")

    # Native: delay 0 from the second frame on, a "+" read each frame, the real clock.
    with tempfile.TemporaryDirectory(prefix="korvell-web-bench-") as scratch:
        keys = os.path.join(scratch, "keys")
        with open(keys, "wb") as f:
            f.write(b"+" * 3_000_000)
        with open(keys, "rb") as stdin:
            r = subprocess.run([korvell, "--headless"], stdin=stdin, capture_output=True,
                               env=dict(os.environ, KORVELL_STATS="1"), timeout=300)
        native = float(STATS.search(r.stderr).group(3)) if seconds else 0
        console = console_rate(korvell, int(native * seconds * 1.5)) if seconds else 0

        # The page and, beside it, a bare page that puts one frame on a canvas as it loads.
        site = os.path.join(scratch, "site")
        os.makedirs(site)
        os.symlink(os.path.abspath(page_dir), os.path.join(site, "page"))
        if other_dir:
            os.symlink(os.path.abspath(other_dir), os.path.join(site, "other"))
        with open(os.path.join(site, "bare.html"), "w") as f:
            f.write("<!doctype html><body style='margin:0;background:#000'><canvas id=c width=640 height=480></canvas>"
                    "<script>const x = document.getElementById('c').getContext('2d', {alpha: false});"
                    "const d = new ImageData(640, 480); d.data.fill(255); x.putImageData(d, 0, 0);"
                    "window.drawnAt = performance.now();</script>\n")
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        env = dict(os.environ)
        npm_root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True).stdout.strip()
        env["NODE_PATH"] = os.pathsep.join(p for p in (npm_root, "/usr/share/nodejs", env.get("NODE_PATH")) if p)
        r = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_bench.js"),
                            f"http://127.0.0.1:{server.server_address[1]}/page/",
                            f"http://127.0.0.1:{server.server_address[1]}/bare.html", "/usr/bin/chromium",
                            os.path.join(scratch, "profile"), str(seconds), str(rounds),
                            f"http://127.0.0.1:{server.server_address[1]}/other/" if other_dir else ""],
                           env=env, capture_output=True, text=True, timeout=600)
        server.shutdown()
        server.server_close()
        if r.returncode != 0:
            sys.exit(r.stderr)
        page = json.loads(r.stdout)

    for name, what in (("warm", "the pages in turn"), ("fromBlank", "each load from about:blank")):
        results = page["firstPicture"][name]
        print(f"first picture, warm cache, {what}, medians of 15 loads a round, times the bare canvas page's, "
              "put on the canvas / shown" + (" (goals: at most 150 ms, at most 1.3 times)" if name == "warm" else ""))
        ratios = {}
        for medians in results:
            bare = medians["bare"]
            line = [f"bare {bare[0]:.1f} / {bare[1]:.1f} ms"]
            for which in [w for w in ("page", "other") if w in medians]:
                ratio = [medians[which][k] / bare[k] for k in (0, 1)]
                ratios.setdefault(which, []).append(ratio)
                line.append(f"{which} {medians[which][0]:.1f} / {medians[which][1]:.1f} ms: "
                            f"{ratio[0]:.2f} / {ratio[1]:.2f}")
            print("  " + ", ".join(line))
        if len(results) > 1:
            for which, list_ in ratios.items():
                spread = [sorted(r[k] for r in list_) for k in (0, 1)]
                print(f"  {which}: least / median / largest, put {' / '.join(f'{spread[0][i]:.2f}' for i in (0, len(list_) // 2, -1))}, "
                      f"shown {' / '.join(f'{spread[1][i]:.2f}' for i in (0, len(list_) // 2, -1))}")
    if not seconds:
        return
    zero = page["delayZero"]
    rate = zero["frames"] / zero["seconds"]
    print(f"delay 0: page {rate:,.0f} frames/s, native headless on a console {console:,.0f} frames/s: "
          f"{rate / console:.2f} of native (goal: at least 0.5); native with keys from a file "
          f"{native:,.0f} frames/s: {rate / native:.2f}")
    rest = page["defaultDelay"]
    cpu = rest["rendererCpuSeconds"] / rest["seconds"] * 100
    print(f"default delay: {rest['frames'] / rest['seconds']:.1f} frames/s, renderer {cpu:.2f} % of a core "
          f"(goal: under 3 %)")


if __name__ == "__main__":
    main()
