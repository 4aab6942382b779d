#!/usr/bin/env python3
"""The page in a real browser: built with emscripten, served on 127.0.0.1 (at the root and
from a sub-path), driven in headless Chromium through puppeteer-core (web_end_to_end.js),
checked against the native program: pictures, keys, installing and offline, the wake lock,
full screen, a phone's screen, embedding, the seed time and the link to a run.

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
SEED = "12:00:00"
SUB_PATH = "user/korvell/"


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


def native_rgba(scratch, args, keys=None, clock=("--start-time", START)):
    """The native program's last picture as RGBA bytes."""
    shot = os.path.join(scratch, "shot.png")
    r = native([*clock, *args, "--screenshot", shot], keys)
    assert r.returncode == 0, r.stderr
    w, h, palette, pixels = read_png(shot)
    assert (w, h) == (640, 480)
    return b"".join(bytes(palette[p]) + b"\xff" for p in pixels)


def without(rgba, cells):
    """The picture with a rectangle blacked out."""
    out = bytearray(rgba)
    for y in range(cells["y"], cells["y"] + cells["h"]):
        start = (y * 640 + cells["x"]) * 4
        out[start:start + cells["w"] * 4] = bytes(cells["w"] * 4)
    return bytes(out)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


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
                      ".js": "text/javascript", ".webmanifest": "application/manifest+json"}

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
        cls.page_dir = os.path.abspath(os.path.join(build, "web"))
        # A second server: the page at a sub-path, a page that embeds it twice, and a copy
        # that cannot load its program.
        site = os.path.join(cls.scratch, "site")
        os.makedirs(os.path.join(site, os.path.dirname(SUB_PATH.rstrip("/"))))
        os.symlink(os.path.abspath(cls.page_dir), os.path.join(site, SUB_PATH.rstrip("/")))
        frame = (f'<iframe src="{SUB_PATH}?embed=1" width="660" height="500" '
                 'allow="screen-wake-lock; fullscreen"></iframe>')
        with open(os.path.join(site, "embed.html"), "w") as f:
            f.write("<!doctype html><title>two</title><link rel=icon href='data:,'>"
                    f"<body style='margin:0'>{frame}{frame}</body>\n")
        os.makedirs(os.path.join(site, "broken"))
        for name in ("index.html",):  # the page without its program
            shutil.copy(os.path.join(cls.page_dir, name), os.path.join(site, "broken", name))
        cls.servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=d))
                       for d in (cls.page_dir, site)]
        for server in cls.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        root, other = (f"http://127.0.0.1:{server.server_address[1]}/" for server in cls.servers)

        cls.closing_text = native([], b"x").stdout.decode()
        cls.pictures = [native_rgba(cls.scratch, ["--frames", str(k)]) for k in FRAMES]
        cls.seed_picture = native_rgba(cls.scratch, ["--frames", "1"], clock=("--seed-time", SEED))
        # The native line each gives; a NUL cannot be on a command line, so for it the line the
        # parser gives the value whole (the page must not cut it short to frames=5).
        cls.bad_queries = {"?frames=abc": ["--frames=abc"], "?bogus=1": ["--bogus=1"],
                           "?start-time=25:00:00": ["--start-time=25:00:00"], "?seed-time=7:00": ["--seed-time=7:00"],
                           "?size=101": ["--size=101"],
                           "?seed-time=12:00:00&start-time=12:00:00": ["--seed-time=12:00:00", "--start-time=12:00:00"],
                           "?frames=5%00<img src=x onerror=alert(1)>":
                               "korvell: --frames wants a positive whole number, not "
                               "'5\\x00<img src=x onerror=alert(1)>'\n"}

        def presses(cells, rows):
            return [{"key": key, "button": button, "name": keys.decode(), "proves": proves,
                     "want": crop(native_rgba(cls.scratch, [], keys), cells)} for key, keys, proves, button in rows]
        plan = {
            "url": root,
            "subUrl": other + SUB_PATH,
            "embedUrl": other + "embed.html",
            "brokenUrl": other + "broken/",
            "fileUrl": "file://" + os.path.join(cls.page_dir, "index.html"),
            "seedTime": SEED,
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
        for server in cls.servers:
            server.shutdown()
            server.server_close()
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
        # The page's own parameters say so in the same words.
        self.assertEqual(self.result["badPageFlag"],
                         {"status": "2", "console": "korvell: embed wants 1 or 0, not '2'\n", "frames": 0})

    def test_plus_i_and_n_show_in_their_cells_as_natively(self):
        self.assertEqual(self.result["keys"], {"+": "+", "I": self.result["keys"].get("I") or "I", "N": "N",
                                               "runsUnfocused": True})
        self.assertIn(self.result["keys"]["I"], ["I", "II", "III"])

    def test_a_non_command_key_and_the_stop_button_show_the_closing_text(self):
        for end in (self.result["keyEnd"], self.result["stopEnd"]):
            self.assertEqual(end["status"], "0")
            self.assertEqual(end["console"], self.closing_text)
        self.assertTrue(self.result.get("restarted"))

    def assert_picture(self, got, want, what):
        self.assertEqual(got["end"]["status"], "0", what)
        page = base64.b64decode(got["rgba"])
        self.assertTrue(page == want, f"{what}: {first_difference(page, want)}")

    def test_installable_with_the_builds_icons(self):
        self.assertEqual(self.result["installability"], [])
        self.assertEqual(self.result["worker"], self.result_url())
        with open(os.path.join(self.page_dir, "manifest.webmanifest")) as f:
            manifest = json.load(f)
        self.assertEqual((manifest["display"], manifest["display_override"]),
                         ("fullscreen", ["fullscreen", "standalone"]))
        self.assertEqual((manifest["theme_color"], manifest["background_color"]), ("#000000", "#000000"))
        self.assertEqual(manifest["start_url"], "./")
        for icon in manifest["icons"]:
            w, h = png_size(os.path.join(self.page_dir, icon["src"]))
            self.assertEqual(icon["sizes"], f"{w}x{h}", icon["src"])
            self.assertFalse(icon["src"].startswith("/"), icon["src"])
        self.assertIn("256x256", [icon["sizes"] for icon in manifest["icons"]])

    def result_url(self):
        return f"http://127.0.0.1:{self.servers[0].server_address[1]}/"

    def test_offline_after_the_first_visit_the_page_runs_pixel_exact(self):
        self.assertTrue(self.result["offlineRuns"])
        self.assertTrue(self.result["offline"]["controlled"])
        self.assert_picture(self.result["offline"], self.pictures[0], "offline")

    def test_the_wake_lock_is_held_while_running_and_visible_and_can_be_switched_off(self):
        self.assertEqual(self.result["wakeLock"], ["held", "released", "held", "off", "off", "held", "released"])

    def test_full_screen_has_the_buttons_and_the_closing_text(self):
        full = self.result["fullScreen"]
        self.assertTrue(full["controls"] and all(b["shown"] and b["inside"] for b in full["controls"]), full)
        self.assertTrue(full["still"])
        self.assertEqual(full["closing"], [{"shown": True, "inside": True}])

    def test_saver_asks_for_full_screen_and_hides_the_pointer_and_buttons_when_unmoved(self):
        saver = self.result["saver"]
        self.assertTrue(saver["full"])
        self.assertEqual(saver["early"], "")
        self.assertEqual((saver["idle"]["flag"], saver["idle"]["cursor"]), ("1", "none"))
        self.assertGreaterEqual(saver["idle"]["after"], 2900)  # from just after the move
        self.assertFalse(any(b["shown"] for b in saver["idle"]["controls"]))
        self.assertEqual(saver["back"]["flag"], "")
        self.assertTrue(all(b["shown"] for b in saver["back"]["controls"]))
        self.assertEqual(saver["running"], "running")

    def test_the_browsers_own_keys_go_to_the_browser(self):
        for name, got in self.result["browserKeys"].items():
            if got != "reloaded":
                self.assertEqual(got, {"kept": False, "state": "running"}, name)

    def test_a_phone_gets_the_picture_across_its_width_and_the_buttons_on_screen(self):
        phone = self.result["phone"]
        self.assertEqual(phone["fit"], "nearest")
        self.assertAlmostEqual(phone["width"], 390, delta=1 / 3)  # all 1170 device pixels
        self.assertLessEqual(phone["scrollWidth"], phone["innerWidth"])
        self.assertTrue(all(b["shown"] and b["inside"] for b in phone["buttons"]), phone["buttons"])

    def test_below_one_to_one_the_picture_is_shrunk_by_area_averages(self):
        shrink = self.result["shrink"]
        self.assertEqual((shrink["fit"], shrink["size"], shrink["cssWidth"]), ("shrink", [320, 240], 320))
        self.assertLessEqual(shrink["worst"], 0.5)
        self.assertGreater(shrink["blends"], 0)

    def test_seed_time_gives_the_command_lines_first_picture(self):
        want = without(self.seed_picture, COUNTDOWN_CELLS)
        # The second time started again over a white canvas.
        for name in ("seed", "seedAgain"):
            got = dict(self.result[name])
            self.assertEqual(got["end"]["frames"], 1, name)
            page = without(base64.b64decode(got["rgba"]), COUNTDOWN_CELLS)
            self.assertTrue(page == want, f"{name}: {first_difference(page, want)}")

    def test_the_link_gives_the_run_back_with_its_settings(self):
        link = self.result["link"]
        base = self.result_url() + "?"
        self.assertTrue(link["first"].startswith(base), link)
        params = dict(p.split("=", 1) for p in link["first"][len(base):].split("&"))
        self.assertRegex(params.pop("seed-time"), r"^\d\d:\d\d:\d\d\.\d\d$")
        self.assertEqual(params, {"pause": "0.05", "display-length": "65", "size": "25"})
        self.assertEqual(link["again"], link["first"])
        self.assertEqual(link["clipboard"], link["first"])

    def test_from_a_sub_path(self):
        sub = self.result["subPath"]
        self.assert_picture(sub, self.pictures[0], "sub-path")
        self.assertTrue(sub["scope"].endswith("/" + SUB_PATH), sub["scope"])

    def test_two_embedded_pages_run_two_programs_with_no_buttons(self):
        embed = self.result["embed"]
        self.assertEqual(embed["count"], 2)
        for frame in embed["frames"]:
            self.assertEqual(frame, {"buttons": 0, "fit": "whole", "advancing": True})
        self.assertTrue(embed["firstEnded"])
        self.assertEqual(embed["secondState"], "running")
        self.assertTrue(embed["secondAdvancing"])

    def test_a_page_that_cannot_run_says_why_and_what_to_do(self):
        for name, why in (("file", "file://"), ("broken", "could not be loaded")):
            got = self.result["failures"][name]
            self.assertEqual(got["state"], "failed", name)
            self.assertIn(why, got["text"], name)
            self.assertIn("python3 -m http.server", got["text"], name)
            self.assertEqual(got["notice"], [{"shown": True, "inside": True}], name)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    reason = missing()
    if reason:
        print(f"skipped: no {reason}")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
