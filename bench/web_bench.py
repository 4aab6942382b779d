#!/usr/bin/env python3
"""The page against its goals, side by side with the native program in one run:
the size of korvell.wasm + korvell.js gzipped, frames per second at delay 0 in the page
against the native headless program at delay 0 with its keys from a file, and the page's
renderer CPU at the default delay.

usage: web_bench.py PAGE_DIR KORVELL [SECONDS]   (PAGE_DIR: build-web/web)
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


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    page_dir, korvell = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10

    sizes = {name: len(gzip.compress(open(os.path.join(page_dir, name), "rb").read(), 9))
             for name in ("korvell.wasm", "korvell.js")}
    total = sum(sizes.values())
    print(f"size: korvell.wasm {sizes['korvell.wasm'] / 1024:.1f} KB + korvell.js {sizes['korvell.js'] / 1024:.1f} KB"
          f" gzipped = {total / 1024:.1f} KB (goal: at most 64 KB)")

    # Native: delay 0 from the second frame on, a "+" read each frame, the real clock.
    with tempfile.TemporaryDirectory(prefix="korvell-web-bench-") as scratch:
        keys = os.path.join(scratch, "keys")
        with open(keys, "wb") as f:
            f.write(b"+" * 3_000_000)
        with open(keys, "rb") as stdin:
            r = subprocess.run([korvell, "--headless"], stdin=stdin, capture_output=True,
                               env=dict(os.environ, KORVELL_STATS="1"), timeout=300)
        native = float(re.search(r"([0-9.]+) frames/s", r.stderr.decode()).group(1))

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=page_dir))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        env = dict(os.environ)
        npm_root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True).stdout.strip()
        env["NODE_PATH"] = os.pathsep.join(p for p in (npm_root, "/usr/share/nodejs", env.get("NODE_PATH")) if p)
        r = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_bench.js"),
                            f"http://127.0.0.1:{server.server_address[1]}/", "/usr/bin/chromium",
                            os.path.join(scratch, "profile"), str(seconds)],
                           env=env, capture_output=True, text=True, timeout=600)
        server.shutdown()
        server.server_close()
        if r.returncode != 0:
            sys.exit(r.stderr)
        page = json.loads(r.stdout)

    zero = page["delayZero"]
    rate = zero["frames"] / zero["seconds"]
    print(f"delay 0: page {rate:,.0f} frames/s, native headless {native:,.0f} frames/s: "
          f"{rate / native:.2f} of native (goal: at least 0.25)")
    rest = page["defaultDelay"]
    cpu = rest["rendererCpuSeconds"] / rest["seconds"] * 100
    print(f"default delay: {rest['frames'] / rest['seconds']:.1f} frames/s, renderer {cpu:.2f} % of a core "
          f"(goal: under 3 %)")


if __name__ == "__main__":
    main()
