#!/usr/bin/env python3
"""The page against its goals, side by side with the native program in one run:
everything a first visit downloads (the page, its script, the program, the service worker,
the manifest and the icons) gzipped; the first picture on a warm cache against a bare page
that draws one canvas frame; frames per second at delay 0 in the page against the native
headless program at delay 0 on a console (a pseudo-terminal, --pause 0, no key typed: no byte
read and no status printed per frame), and with its keys from a file as before (a "+" read
and the status printed each frame, which flatters the page); and the page's renderer CPU at
the default delay.

usage: web_bench.py PAGE_DIR KORVELL [SECONDS]   (PAGE_DIR: build-web/web)
SECONDS 0: the sizes and the first picture alone.
Needs chromium and puppeteer-core (see the README's "In the browser").
"""
import functools
import gzip
import http.server
import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import threading


STATS = re.compile(rb"([0-9]+) frames in ([0-9.]+) s: ([0-9.]+) frames/s")


def console_rate(korvell, frames):
    """Frames per second headless on a pseudo-terminal at --pause 0, nothing typed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["KORVELL_STATS"] = "1"
        os.execv(korvell, [korvell, "--headless", "--pause", "0", "--frames", str(frames)])
    out = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 1)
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

    # The service worker keeps every file of the folder on the first visit: all of it is
    # downloaded once.
    sizes = {}
    for folder, _, names in os.walk(page_dir):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                sizes[os.path.relpath(path, page_dir)] = len(gzip.compress(f.read(), 9))
    total = sum(sizes.values())
    # The program's korvell.js is one of the page's scripts (the last); alone, as a file of
    # its own would be.
    with open(os.path.join(page_dir, "index.html"), encoding="utf-8") as f:
        script = re.findall(r"<script>\n?(.*?)</script>", f.read(), re.S)[-1]
    sizes["korvell.js"] = len(gzip.compress(script.encode(), 9))
    program = sizes["korvell.wasm"] + sizes["korvell.js"]
    print(f"first visit: {len(sizes) - 1} files, {(total) / 1024:.1f} KB gzipped (goal: at most 80 KB); of it "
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
                            os.path.join(scratch, "profile"), str(seconds)],
                           env=env, capture_output=True, text=True, timeout=600)
        server.shutdown()
        server.server_close()
        if r.returncode != 0:
            sys.exit(r.stderr)
        page = json.loads(r.stdout)

    for name, what in (("warm", "page and bare page in turn"), ("fromBlank", "each load from about:blank")):
        first = page["firstPicture"][name]
        print(f"first picture, warm cache, {what} (medians of {len(first['times']['page'])}): "
              f"put on the canvas: page {first['page']:.1f} ms, bare canvas page {first['bare']:.1f} ms: "
              f"{first['page'] / first['bare']:.2f} times; shown: {first['pageShown']:.1f} ms, "
              f"{first['bareShown']:.1f} ms: {first['pageShown'] / first['bareShown']:.2f} times"
              + (" (goals: at most 150 ms, at most 1.3 times)" if name == "warm" else ""))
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
