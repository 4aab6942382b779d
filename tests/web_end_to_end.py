#!/usr/bin/env python3
"""The page in a real browser: built with emscripten, served on 127.0.0.1, driven in headless
Chromium through puppeteer-core (web_end_to_end.js), checked against the native program.

usage: web_end_to_end.py KORVELL SOURCE_DIR BUILD_DIR CMAKE
Exits 77 (skipped) when em++, Chromium or puppeteer-core is missing.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_png  # noqa: E402

KORVELL, SOURCE, BUILD, CMAKE = sys.argv[1:5] if len(sys.argv) >= 5 else (None,) * 4
HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
TOOLCHAIN = "/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake"
START = "12:00:00.00"
FRAMES = [400, 545 + 300, 2 * 545 + 300, 3 * 545 + 300]  # lines, discs, squares, triangles
STATUS_CELLS = {"x": 0, "y": 0, "w": 32, "h": 16}        # row 1, columns 1..4
COUNTDOWN_CELLS = {"x": 600, "y": 464, "w": 24, "h": 16}  # row 30, columns 76..78


def node_env():
    env = dict(os.environ)
    roots = ["/usr/share/nodejs"]
    try:
        roots.append(subprocess.run(["npm", "root", "-g"], capture_output=True, text=True, timeout=60).stdout.strip())
    except (OSError, subprocess.SubprocessError):
        pass
    env["NODE_PATH"] = os.pathsep.join([r for r in roots if r] + [env.get("NODE_PATH", "")]).strip(os.pathsep)
    return env


def missing():
    if not shutil.which("em++"):
        return "em++ (apt-get install emscripten node-acorn)"
    if not os.access(CHROMIUM, os.X_OK):
        return "chromium (apt-get install chromium)"
    if not shutil.which("node") or subprocess.run(["node", "-e", "require.resolve('puppeteer-core')"],
                                                  env=node_env(), capture_output=True).returncode != 0:
        return "puppeteer-core (PUPPETEER_SKIP_DOWNLOAD=1 npm install -g puppeteer-core)"
    return None


def native(args, keys=None):
    """The native program; keys piped (its end ends the run), or none: /dev/null is the console."""
    stdin = {"input": keys} if keys is not None else {"stdin": subprocess.DEVNULL}
    return subprocess.run([KORVELL, "--headless", *args], **stdin, capture_output=True, timeout=120)


def native_rgba(scratch, args, keys=None):
    """The native program's last picture as RGBA bytes."""
    shot = os.path.join(scratch, "shot.png")
    r = native(["--start-time", START, *args, "--screenshot", shot], keys)
    assert r.returncode == 0, r.stderr
    w, h, palette, pixels = read_png(shot)
    assert (w, h) == (640, 480)
    return b"".join(bytes(palette[p]) + b"\xff" for p in pixels)


def crop(rgba, cells):
    rows = [rgba[((cells["y"] + y) * 640 + cells["x"]) * 4:((cells["y"] + y) * 640 + cells["x"] + cells["w"]) * 4]
            for y in range(cells["h"])]
    return base64.b64encode(b"".join(rows)).decode()


def first_difference(a, b):
    for i in range(0, min(len(a), len(b)), 4):
        if a[i:i + 4] != b[i:i + 4]:
            return f"pixel ({i // 4 % 640}, {i // 4 // 640}): page {tuple(a[i:i + 4])}, native {tuple(b[i:i + 4])}"
    return f"lengths {len(a)} and {len(b)}"


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="korvell-web-")
        build = os.path.join(BUILD, "web-page")
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        for command in ([CMAKE, "-S", SOURCE, "-B", build, f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",
                         "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DKORVELL_TESTS=OFF"],
                        [CMAKE, "--build", build, "-j4"]):
            r = subprocess.run(command, env=env, capture_output=True, text=True, timeout=900)
            if r.returncode != 0:
                raise AssertionError(f"{' '.join(command)} failed:\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}")
        cls.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=os.path.join(build, "web")))
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

        cls.closing_text = native([], b"x").stdout.decode()
        cls.pictures = [native_rgba(cls.scratch, ["--frames", str(k)]) for k in FRAMES]
        # The native line each gives; a NUL cannot be on a command line, so for it the line the
        # parser gives the value whole (the page must not cut it short to frames=5).
        cls.bad_queries = {"?frames=abc": ["--frames=abc"], "?bogus=1": ["--bogus=1"],
                           "?start-time=25:00:00": ["--start-time=25:00:00"],
                           "?frames=5%00<img src=x onerror=alert(1)>":
                               "korvell: --frames wants a positive whole number, not "
                               "'5\\x00<img src=x onerror=alert(1)>'\n"}

        def presses(cells, rows):
            return [{"key": key, "button": button, "name": keys.decode(), "proves": proves,
                     "want": crop(native_rgba(cls.scratch, [], keys), cells)} for key, keys, proves, button in rows]
        plan = {
            "url": f"http://127.0.0.1:{cls.server.server_address[1]}/",
            "chromium": CHROMIUM,
            "profile": os.path.join(cls.scratch, "profile"),
            "startTime": START,
            "frames": FRAMES,
            "badQueries": list(cls.bad_queries),
            "keyChecks": [
                # "-" in between puts the pause back, so that each "+" shows 0.05 again.
                {"name": "+", "cells": STATUS_CELLS, "ms": 2000,
                 "presses": presses(STATUS_CELLS, [("+", b"+", True, False), ("-", b"+-", False, False),
                                                   ("+", b"+-+", True, False), ("-", b"+-+-", False, False),
                                                   ("+", b"+-+-+", True, False)])},
                {"name": "I", "cells": STATUS_CELLS, "ms": 3000,
                 "presses": presses(STATUS_CELLS, [("I", b"I" * n, True, False) for n in (1, 2, 3)])},
                # N from the on-screen button: a new display, its countdown at 60.
                {"name": "N", "cells": COUNTDOWN_CELLS, "ms": 3000,
                 "presses": presses(COUNTDOWN_CELLS, [("N", b"N", True, True), ("N", b"N", True, True)])},
            ],
        }
        plan_file = os.path.join(cls.scratch, "plan.json")
        with open(plan_file, "w") as f:
            json.dump(plan, f)
        r = subprocess.run(["node", os.path.join(HERE, "web_end_to_end.js"), plan_file], env=node_env(),
                           capture_output=True, text=True, timeout=600)
        assert r.returncode == 0, r.stderr
        cls.result = json.loads(r.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_no_page_errors(self):
        self.assertEqual(self.result["errors"], [])

    def test_pictures_after_k_frames_are_the_native_screenshots(self):
        self.assertEqual(len(self.result["pictures"]), len(FRAMES))
        for got, want in zip(self.result["pictures"], self.pictures):
            k = got["frames"]
            self.assertEqual((got["end"]["status"], got["end"]["frames"]), ("0", k), k)
            self.assertEqual(got["end"]["console"], self.closing_text, k)
            page = base64.b64decode(got["rgba"])
            self.assertTrue(page == want, f"after {k} frames, {first_difference(page, want)}")

    def test_bad_parameters_give_the_command_lines_message_and_run_nothing(self):
        for got in self.result["badOptions"]:
            want = self.bad_queries[got["query"]]
            if not isinstance(want, str):
                want = native(want).stderr.decode().splitlines()[0] + "\n"
            self.assertEqual(got["end"], {"status": "2", "console": want, "frames": 0}, got["query"])

    def test_plus_i_and_n_show_in_their_cells_as_natively(self):
        self.assertEqual(self.result["keys"], {"+": "+", "I": self.result["keys"].get("I") or "I", "N": "N",
                                               "runsUnfocused": True})
        self.assertIn(self.result["keys"]["I"], ["I", "II", "III"])

    def test_a_non_command_key_and_the_stop_button_show_the_closing_text(self):
        for end in (self.result["keyEnd"], self.result["stopEnd"]):
            self.assertEqual(end["status"], "0")
            self.assertEqual(end["console"], self.closing_text)
        self.assertTrue(self.result.get("restarted"))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    reason = missing()
    if reason:
        print(f"skipped: no {reason}")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
