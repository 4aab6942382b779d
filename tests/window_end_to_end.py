#!/usr/bin/env python3
"""The program in a real window: Xvfb as the display, xdotool as the typist."""
import ctypes
import ctypes.util
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import HELP_TEXT  # noqa: E402

KORVELL = None
DISPLAY_ENV = None
XVFB = None
SCREEN_W, SCREEN_H = 1600, 1200  # room for a window at scale 2 with its border
BORDER = 8  # the black border of the program's own window, in picture pixels


def start_xvfb(width=SCREEN_W, height=SCREEN_H, extra=()):
    """Start Xvfb on a free display number; returns (process, ":N")."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height), *extra, "-nolisten", "tcp"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                raise RuntimeError("Xvfb did not start")
            number += c
    return proc, ":" + number.decode().strip()


class OwnXvfb:
    """A test class's own Xvfb, `xvfb` on `display`, of `xvfb_size`, for all its tests."""
    xvfb_size = (SCREEN_W, SCREEN_H)

    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = start_xvfb(*cls.xvfb_size)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=10)


def x_env(**extra):
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    env["DISPLAY"] = DISPLAY_ENV
    env.update(extra)
    return env


def xdotool(*args, timeout=10):
    return subprocess.run(["xdotool", *args], env=x_env(), capture_output=True, text=True, timeout=timeout,
                          check=True).stdout


def find_window(proc, timeout=10):
    """The id of the KORVELL window, once it is mapped."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            raise AssertionError("korvell ended before its window appeared: %r" % proc.stderr.read())
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KORVELL$"], env=x_env(),
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.05)
    raise AssertionError("no KORVELL window")


def send_close_request(window_id):
    """What a window manager does for the close button: WM_DELETE_WINDOW."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    d = x.XOpenDisplay(DISPLAY_ENV.encode())
    assert d, "cannot open the display"
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = int(window_id)
    ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.l[1] = 0  # CurrentTime
    x.XSendEvent(d, int(window_id), 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


class ForeignWindow:
    """A plain window of another X client (this test's own connection), as a screensaver's
    settings dialog has one for its preview: nothing in it but what is drawn there."""

    def __init__(self, width, height):
        x = self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(DISPLAY_ENV.encode())
        assert self.display, "cannot open the display"
        self.id = x.XCreateSimpleWindow(self.display, x.XDefaultRootWindow(self.display), 50, 50, width, height, 0,
                                        0, 0xFFFFFF)  # white until drawn into
        x.XMapWindow(self.display, self.id)
        x.XSync(self.display, 0)

    def close(self):
        self.x.XDestroyWindow(self.display, self.id)
        self.x.XCloseDisplay(self.display)


def area_average_half(rgb, width, height):
    """RGB bytes of width x height, shrunk to half by averaging each 2x2 block (rounded)."""
    out = bytearray()
    for y in range(0, height, 2):
        top, bottom = rgb[y * width * 3:(y + 1) * width * 3], rgb[(y + 1) * width * 3:(y + 2) * width * 3]
        for x in range(0, width * 3, 6):
            for c in range(3):
                out.append((top[x + c] + top[x + 3 + c] + bottom[x + c] + bottom[x + 3 + c] + 2) // 4)
    return bytes(out)


def area_average(rgb, width, height, tw, th):
    """RGB bytes of width x height shrunk to tw x th as the window shrinks: each target pixel the
    average of the source area it covers, the weights exact in units of 1/(tw*th) of a pixel,
    rounded once at the end."""
    def weights(source, target):  # per target pixel: (first source pixel, [weights])
        out = []
        for t in range(target):
            lo, hi = t * source, (t + 1) * source
            first = lo // target
            out.append((first, [min(hi, (s + 1) * target) - max(lo, s * target)
                                for s in range(first, source) if s * target < hi]))
        return out
    across, down = weights(width, tw), weights(height, th)
    rows = []  # each source row shrunk across, unrounded sums per channel
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        sums = []
        for first, ws in across:
            for c in range(3):
                sums.append(sum(w * row[(first + k) * 3 + c] for k, w in enumerate(ws)))
        rows.append(sums)
    total, out = width * height, bytearray()
    for first, ws in down:
        for i in range(tw * 3):
            out.append((sum(w * rows[first + k][i] for k, w in enumerate(ws)) + total // 2) // total)
    return bytes(out)


def icon_pixels(xprop_text, size):
    """The ARGB values of the size x size icon in xprop's listing of _NET_WM_ICON as numbers
    (-f _NET_WM_ICON 32c)."""
    values = [int(v) for v in re.findall(r"\d+", xprop_text.split("=", 1)[1])]
    i = 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        if (w, h) == (size, size):
            return values[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return None


def build_icon(size):
    """The build's own PNG icon of `size` as 0xAARRGGBB values; None when the build has none."""
    png = os.path.join(os.path.dirname(KORVELL), "packaging", "icons", "%dx%d" % (size, size), "apps", "korvell.png")
    if not os.path.exists(png):
        return None
    rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [0xFF000000 | rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2] for i in range(0, len(rgb), 3)]


def start_korvell(*args, stdin=subprocess.DEVNULL, env=None):
    return subprocess.Popen([KORVELL, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env or x_env())


def finish(proc, timeout=20):
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def capture(window_id, geometry=None):
    """The window's pixels as raw RGB bytes (ImageMagick's import)."""
    args = ["import", "-window", str(window_id)]
    if geometry:
        args += ["-crop", geometry]
    return subprocess.run(args + ["-depth", "8", "rgb:-"], env=x_env(), capture_output=True, check=True, timeout=10).stdout


class WindowRuns(unittest.TestCase):
    def tearDown(self):
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:
            proc.kill()
            proc.communicate()

    def test_typed_keys_and_escape_end_with_the_closing_screen(self):
        self.proc = start_korvell("--start-time", "12:00:00", "--scale", "1")
        win = find_window(self.proc)
        geometry = xdotool("getwindowgeometry", win)
        self.assertIn("Geometry: %dx%d" % (640 + 2 * BORDER, 480 + 2 * BORDER), geometry)
        xdotool("windowfocus", "--sync", win)
        # Commands, typed as their characters (+ with Shift, and on the keypad): the run goes on.
        xdotool("key", "--delay", "50", "i", "plus", "KP_Add", "minus", "shift+d")
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll(), "a command key ended the run")
        xdotool("key", "Escape")
        status, out, err = finish(self.proc)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith(HELP_TEXT), out[-300:])

    def test_closing_the_window_ends_the_program(self):
        self.proc = start_korvell("--scale", "1")
        win = find_window(self.proc)
        time.sleep(0.3)
        send_close_request(win)
        status, out, err = finish(self.proc)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith(HELP_TEXT), out[-300:])

    def test_closing_the_window_while_waiting_for_redirected_input(self):
        r, w = os.pipe()  # standard input that never brings a byte
        try:
            self.proc = start_korvell("--scale", "1", stdin=r)
            win = find_window(self.proc)
            time.sleep(0.3)
            send_close_request(win)
            status, out, err = finish(self.proc)
        finally:
            os.close(r)
            os.close(w)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith(HELP_TEXT), out[-300:])

    @unittest.skipUnless(shutil.which("import") and shutil.which("convert"), "needs ImageMagick")
    def test_window_shows_the_frame_buffer_scaled(self):
        """PrtSc saves the frame buffer; the window must show exactly it, scaled by 2."""
        scale = 2
        with tempfile.TemporaryDirectory() as folder:
            self.proc = start_korvell("--scale", str(scale), "--screenshot-dir", folder)
            win = find_window(self.proc)
            xdotool("windowfocus", "--sync", win)
            # A longer pause between frames leaves the picture still for a while.
            xdotool("key", "--delay", "30", *(["minus"] * 8))
            time.sleep(3.5)
            crop = "%dx%d+%d+%d" % (640 * scale, 480 * scale, BORDER * scale, BORDER * scale)
            matched = False
            for attempt in range(8):
                before = capture(win, crop)
                xdotool("key", "Print")
                deadline = time.time() + 5
                while len(os.listdir(folder)) <= attempt and time.time() < deadline:
                    time.sleep(0.02)
                after = capture(win, crop)
                names = sorted(os.listdir(folder))
                self.assertEqual(len(names), attempt + 1, "PrtSc saved no new picture")
                if before != after:
                    continue  # a frame came in between: try again
                png = os.path.join(folder, names[-1])
                expected = subprocess.run(["convert", png, "-scale", "%d%%" % (100 * scale), "-depth", "8", "rgb:-"],
                                          capture_output=True, check=True).stdout
                if expected == after:
                    matched = True
                    break
                # The picture may have changed between the capture and the key: only a
                # still picture that differs is a fault.
                again = capture(win, crop)
                self.assertTrue(again != after, "the window differs from its own PrtSc picture")
            self.assertTrue(matched, "never caught a still picture")
            # The border is black.
            full = capture(win)
            w = (640 + 2 * BORDER) * scale
            self.assertTrue(full[:w * 3 * BORDER * scale] == bytes(w * 3 * BORDER * scale), "the border is not black")
            xdotool("key", "Escape")
            status, out, err = finish(self.proc)
            self.assertEqual(status, 0, err)
            self.assertRegex(err, r"korvell: saved %s/korvell-\d{8}-\d{6}(-\d+)?\.png" % re.escape(folder))

    def test_prtsc_passes_over_names_that_links_to_nothing_hold(self):
        """A name taken by a link to nothing is taken: the picture goes under the next free name,
        and neither the link nor what it names is touched."""
        with tempfile.TemporaryDirectory() as folder:
            now = int(time.time())
            for t in range(now - 1, now + 40):
                name = time.strftime("korvell-%Y%m%d-%H%M%S.png", time.localtime(t))
                os.symlink(os.path.join(folder, "nowhere"), os.path.join(folder, name))
            links = set(os.listdir(folder))
            self.proc = start_korvell("--screenshot-dir", folder)
            win = find_window(self.proc)
            xdotool("windowfocus", "--sync", win)
            for _ in range(3):
                xdotool("key", "Print")
                time.sleep(0.2)
            deadline = time.time() + 10
            while len(os.listdir(folder)) < len(links) + 3 and time.time() < deadline:
                time.sleep(0.05)
            xdotool("key", "Escape")
            status, out, err = finish(self.proc)
            self.assertEqual(status, 0, err)
            saved = sorted(set(os.listdir(folder)) - links)
            self.assertEqual(len(saved), 3, err)
            for name in saved:
                self.assertRegex(name, r"^korvell-\d{8}-\d{6}-\d+\.png$")
                path = os.path.join(folder, name)
                self.assertFalse(os.path.islink(path))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertTrue(all(os.path.islink(os.path.join(folder, n)) for n in links))
            self.assertFalse(os.path.lexists(os.path.join(folder, "nowhere")))

    def test_fullscreen_fills_the_screen_with_the_picture_centred(self):
        self.proc = start_korvell("--fullscreen")
        win = find_window(self.proc)
        deadline = time.time() + 5
        while time.time() < deadline:
            geometry = xdotool("getwindowgeometry", win)
            if "Geometry: %dx%d" % (SCREEN_W, SCREEN_H) in geometry:
                break
            time.sleep(0.05)
        self.assertIn("Geometry: %dx%d" % (SCREEN_W, SCREEN_H), geometry)
        time.sleep(0.5)
        if shutil.which("import"):
            # 1600x1200 takes the picture at scale 2 (1280x960): 120 black rows above and below.
            top = capture(win, "%dx120+0+0" % SCREEN_W)
            self.assertTrue(top == bytes(len(top)), "no black above the picture")
        xdotool("windowfocus", "--sync", win)
        xdotool("key", "Escape")
        status, out, err = finish(self.proc)
        self.assertEqual(status, 0, err)

    def test_root_window_as_a_screensaver_hack(self):
        root = re.search(r"Window id: (0x[0-9a-f]+)",
                         subprocess.run(["xwininfo", "-root"], env=x_env(), capture_output=True, text=True).stdout)
        env = x_env(XSCREENSAVER_WINDOW=root.group(1)) if root else x_env()
        self.proc = start_korvell("--root", env=env)
        time.sleep(2.5)  # a hack that dies within 2 s counts as broken
        self.assertIsNone(self.proc.poll(), self.proc.stderr.read1().decode() if self.proc.poll() is not None else "")
        if shutil.which("import"):
            picture = capture("root")
            self.assertTrue(picture != bytes(len(picture)), "nothing drawn on the root window")
            top = capture("root", "%dx120+0+0" % SCREEN_W)  # the picture at scale 2, centred on black
            self.assertTrue(top == bytes(len(top)), "no black above the picture")
        # The daemon owns the keyboard: keys on its window are not the hack's.
        xdotool("mousemove", "5", "5")
        xdotool("key", "Escape", "Tab", "x")
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll(), "a key ended the hack")

    def test_drawing_into_another_programs_window(self):
        """--window-id on a window whose owner takes keys and button presses: the owner's
        keys end the owner only, and the guest goes on until its window is gone."""
        self.proc = start_korvell("--scale", "1")
        win = find_window(self.proc)
        guest = start_korvell("--window-id", hex(int(win)))
        try:
            time.sleep(1.5)
            self.assertIsNone(guest.poll(), guest.stderr.read1().decode() if guest.poll() is not None else "")
            xdotool("windowfocus", "--sync", win)
            xdotool("key", "Escape")
            status, out, err = finish(self.proc)
            self.assertEqual(status, 0, err)
            self.assertTrue(out.endswith(HELP_TEXT), out[-300:])
            _, out, _ = finish(guest)  # its window went with its owner
            self.assertEqual(out, "")
        finally:
            if guest.poll() is None:
                guest.kill()
                guest.communicate()

    @unittest.skipUnless(shutil.which("import") and shutil.which("convert"), "needs ImageMagick")
    def test_a_settings_preview_in_a_small_window_of_another_program(self):
        """The settings dialog's line, --root with --window-id added, on a 320x240 window: the
        picture shrunk by averaging (lines stay), no key ends it or prints anything, and
        SIGTERM ends it at once."""
        window = ForeignWindow(320, 240)
        try:
            with tempfile.TemporaryDirectory() as folder:
                # The same frame as a screenshot, and as the window shows it when the run ends.
                shot = os.path.join(folder, "shot.png")
                status, out, err = finish(start_korvell("--root", "--window-id", hex(window.id), "--start-time",
                                                        "12:00:00", "--frames", "400", "--screenshot", shot))
                self.assertEqual((status, out, err), (0, "", ""))
                full = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True,
                                      check=True).stdout
                shown = capture(window.id)
                self.assertEqual(len(shown), 320 * 240 * 3)
                self.assertEqual(shown, area_average_half(full, 640, 480), "not the area average of the picture")
                # Lines one pixel wide: in nearly every 2x2 block they cross, nothing is lost.
                lit = sum(1 for i in range(0, len(shown), 3) if shown[i:i + 3] != b"\0\0\0")
                self.assertGreater(lit, 200)

            self.proc = start_korvell("--window-id", hex(window.id), "--root")
            time.sleep(1.0)
            xdotool("mousemove", "100", "100")
            xdotool("windowfocus", "--sync", str(window.id))
            xdotool("key", "--delay", "20", "Escape", "Tab", "x", "Return", "ctrl+c")
            time.sleep(0.5)
            self.assertIsNone(self.proc.poll(), "a key ended the preview")
            t = time.time()
            self.proc.send_signal(signal.SIGTERM)
            out, err = self.proc.communicate(timeout=5)
            self.assertLess(time.time() - t, 0.2)
            self.assertIn(self.proc.returncode, (-signal.SIGTERM, 128 + signal.SIGTERM))
            self.assertEqual((out, err), (b"", b""))
        finally:
            window.close()

    @unittest.skipUnless(shutil.which("import") and shutil.which("convert"), "needs ImageMagick")
    def test_sdl_window_on_x11_when_asked_for(self):
        """A renderer asked for by name is SDL's window (the one for a GPU): it shows the same
        picture as the X11 window does."""
        shows_frame_81(self, x_env(SDL_RENDER_DRIVER="software"), way="software renderer")

    @unittest.skipUnless(shutil.which("import") and shutil.which("convert") and shutil.which("xprop"),
                         "needs ImageMagick and xprop")
    def test_a_window_made_smaller_shows_the_whole_picture_shrunk(self):
        """Resized below the picture (a tiling window manager's tile), Xlib's window and SDL's
        show all of the frame shrunk by area averaging, countdown and all, with its border
        shrunk too; both tell the window manager their shape, their smallest size and the
        build's icon."""
        for name, env, icon_sizes in (("Xlib", x_env(), (16, 32, 48)),
                                      ("SDL", x_env(SDL_RENDER_DRIVER="software"), (48,))):
            with self.subTest(name):
                def resized(frame):
                    win = find_window(self.proc)
                    hints = subprocess.run(["xprop", "-id", win, "WM_NORMAL_HINTS"], env=env, capture_output=True,
                                           text=True).stdout
                    self.assertIn("minimum size: 328 by 248", hints)
                    self.assertIn("minimum aspect ratio: 656/496", hints)
                    self.assertIn("maximum aspect ratio: 656/496", hints)
                    icon = subprocess.run(["xprop", "-notype", "-id", win, "-f", "_NET_WM_ICON", "32c",
                                           "_NET_WM_ICON"], env=env, capture_output=True, text=True).stdout
                    for size in icon_sizes:
                        pixels = icon_pixels(icon, size)
                        self.assertIsNotNone(pixels, "no %dx%d icon" % (size, size))
                        self.assertGreater(len(set(pixels)), 20, "the icon is no picture")
                        from_build = build_icon(size)
                        if from_build:
                            self.assertEqual(pixels, from_build, "not the build's %d-pixel icon" % size)
                    xdotool("windowsize", "--sync", win, "600", "450")
                    # 600x450 holds the picture with its border at 580/656: 580x435, centred.
                    want = area_average(frame, 640, 480, 580, 435)
                    shown = b""
                    deadline = time.time() + 5
                    while time.time() < deadline:
                        shown = capture(win)
                        if len(shown) == 600 * 450 * 3 and shown[(7 * 600 + 10) * 3:].startswith(want[:580 * 3]):
                            break
                        time.sleep(0.1)
                    self.assertEqual(len(shown), 600 * 450 * 3)
                    rows = [shown[(y * 600 + 10) * 3:(y * 600 + 590) * 3] for y in range(7, 442)]
                    self.assertTrue(b"".join(rows) == want, "not the area average of the whole picture")
                    black = [shown[:7 * 600 * 3], shown[442 * 600 * 3:]] + [
                        shown[y * 600 * 3:(y * 600 + 10) * 3] + shown[(y * 600 + 590) * 3:(y + 1) * 600 * 3]
                        for y in range(7, 442)]
                    self.assertTrue(all(b == bytes(len(b)) for b in black), "the border is not black")
                    # The countdown's digits, white, in the bottom right corner of the picture.
                    bright = sum(1 for y in range(427, 442) for x in range(568, 590)
                                 if min(shown[(y * 600 + x) * 3:(y * 600 + x + 1) * 3]) > 128)
                    self.assertGreater(bright, 10, "no countdown at the bottom right")
                    # Back to its size, the frame pixel for pixel again.
                    xdotool("windowsize", "--sync", win, "656", "496")
                    deadline = time.time() + 5
                    while time.time() < deadline and find_picture(capture(win), 656, frame, 640) != (8, 8):
                        time.sleep(0.1)
                    self.assertEqual(find_picture(capture(win), 656, frame, 640), (8, 8))

                shows_frame_81(self, env, then=resized)

    def test_a_window_id_that_names_no_window(self):
        status, out, err = finish(start_korvell("--window-id", "0x7fffff0"))
        self.assertEqual(status, 3)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn("--headless", err)

    def test_sigterm_ends_a_hack_quickly(self):
        self.proc = start_korvell("--root")
        time.sleep(1.0)
        self.assertIsNone(self.proc.poll())
        t = time.time()
        self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=5)
        self.assertLess(time.time() - t, 0.5)
        self.assertNotEqual(self.proc.returncode, 0)


def find_picture(screen, screen_w, picture, picture_w):
    """Where the raw RGB `picture` lies whole in the raw RGB `screen`; None when it does not."""
    row = picture_w * 3
    rows = [picture[i:i + row] for i in range(0, len(picture), row)]
    # The busiest row finds the few places worth checking.
    key = max(range(len(rows)), key=lambda i: len(set(rows[i][j:j + 3] for j in range(0, row, 3))))
    at = screen.find(rows[key])
    while at >= 0:
        y, x = divmod(at, screen_w * 3)
        top = y - key
        if x % 3 == 0 and x + row <= screen_w * 3 and top >= 0 and all(
                screen[(top + i) * screen_w * 3 + x:(top + i) * screen_w * 3 + x + row] == rows[i]
                for i in range(len(rows))):
            return x // 3, top
        at = screen.find(rows[key], at + 1)
    return None


def shows_frame_81(test, env, way=None, factor=1, window="root", window_w=SCREEN_W, then=None):
    """A reproducible run with keys from a FIFO shows, pixel for pixel, the frame the headless
    run ends on (each pixel `factor` x `factor` in `window`, `window_w` wide), and ends when the
    keys do; drawn the `way` KORVELL_STATS names, if given. `then(frame)`, given the frame's RGB
    bytes, runs while the frame is still shown."""
    if way:
        env = dict(env, KORVELL_STATS="1")
    keys = b"ID" * 40  # 80 frames take a key each; the 81st waits for one
    with tempfile.TemporaryDirectory() as folder:
        shot = os.path.join(folder, "expected.png")
        headless = subprocess.run([KORVELL, "--headless", "--start-time", "12:00:00.00", "--screenshot", shot],
                                  input=keys, capture_output=True, timeout=20)
        test.assertEqual(headless.returncode, 0, headless.stderr)
        frame = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        expected = frame if factor == 1 else subprocess.run(
            ["convert", shot, "-scale", "%d%%" % (100 * factor), "-depth", "8", "rgb:-"], capture_output=True,
            check=True).stdout
        fifo = os.path.join(folder, "keys")
        os.mkfifo(fifo)
        test.proc = subprocess.Popen([KORVELL, "--start-time", "12:00:00.00", "--scale", "1"],
                                     stdin=os.open(fifo, os.O_RDONLY | os.O_NONBLOCK), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        with open(fifo, "wb", buffering=0) as writer:
            writer.write(keys)
            found = None
            deadline = time.time() + 15
            while found is None and time.time() < deadline:
                test.assertIsNone(test.proc.poll(), test.proc.stderr.read1().decode() if test.proc.poll() else "")
                time.sleep(0.3)
                screen = capture(window)
                found = find_picture(screen, window_w, expected, 640 * factor)
            test.assertIsNotNone(found, "frame 81 is nowhere on the screen")
            if then:
                then(frame)
        # The end of the keys ends the run at once.
        status, out, err = finish(test.proc)
        test.assertEqual(status, 0, err)
        if way:
            test.assertIn("(%s)" % way, err)


class WestonOnXvfb(unittest.TestCase):
    """KORVELL with only Wayland: a weston on the Xvfb (its X11 backend; the headless one has
    no seat) with its kiosk shell (the one window has the keyboard, no panel), DISPLAY unset;
    its output COMPOSITOR_W x COMPOSITOR_H at SCALE device pixels a pixel."""
    COMPOSITOR_W, COMPOSITOR_H = 900, 700
    SCALE = 1

    @classmethod
    def setUpClass(cls):
        cls.runtime = tempfile.TemporaryDirectory()
        os.chmod(cls.runtime.name, 0o700)
        cls.socket = "korvell-test-%d" % os.getpid()
        cls.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--shell=kiosk-shell.so", "--socket=" + cls.socket,
             "--width=%d" % cls.COMPOSITOR_W, "--height=%d" % cls.COMPOSITOR_H, "--scale=%d" % cls.SCALE,
             "--idle-time=0"],
            env=x_env(XDG_RUNTIME_DIR=cls.runtime.name), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        cls.window = None
        while time.time() < deadline and cls.weston.poll() is None:
            found = subprocess.run(["xdotool", "search", "--class", "^weston"],
                                   env=x_env(), capture_output=True, text=True).stdout.split()
            if found and os.path.exists(os.path.join(cls.runtime.name, cls.socket)):
                cls.window = found[0]
                break
            time.sleep(0.1)
        if cls.window is None:
            cls.tearDownClass()
            raise unittest.SkipTest("weston did not start on the Xvfb")
        time.sleep(0.5)  # its shell

    @classmethod
    def tearDownClass(cls):
        if cls.weston.poll() is None:
            cls.weston.terminate()
            try:
                cls.weston.wait(timeout=5)
            except subprocess.TimeoutExpired:
                cls.weston.kill()
                cls.weston.wait()
        cls.runtime.cleanup()

    def wayland_env(self):
        env = x_env(XDG_RUNTIME_DIR=self.runtime.name, WAYLAND_DISPLAY=self.socket)
        env.pop("DISPLAY")
        return env

    def tearDown(self):
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:
            proc.kill()
            proc.communicate()


@unittest.skipUnless(shutil.which("weston"), "needs weston")
class WaylandRuns(WestonOnXvfb):

    @unittest.skipUnless(shutil.which("import"), "needs ImageMagick")
    def test_a_reproducible_run_shows_pixel_for_pixel(self):
        # The compositor draws its own pointer: out of the way, in a corner.
        xdotool("mousemove", "--window", self.window, str(self.COMPOSITOR_W - 1), str(self.COMPOSITOR_H - 1))
        shows_frame_81(self, self.wayland_env())

    def test_q_typed_into_the_compositor_ends_with_the_closing_text(self):
        self.proc = start_korvell("--scale", "1", env=self.wayland_env())
        time.sleep(1.5)
        self.assertIsNone(self.proc.poll(), self.proc.stderr.read1().decode() if self.proc.poll() else "")
        # The kiosk shell gives the keyboard to the window once it has mapped it, which a loaded
        # machine may not have done yet: type again until the program has the key (any key but
        # a command ends it, so the first that arrives is the one). The key goes through the X
        # server's input (XTEST) to the compositor's window, as a typed one does. (No click: on
        # the desktop shell a click the compositor placed wrongly under load opened its panel's
        # terminal, which then took every key.)
        deadline = time.time() + 20
        while self.proc.poll() is None and time.time() < deadline:
            xdotool("windowfocus", "--sync", self.window)
            xdotool("key", "--delay", "50", "q")
            try:
                self.proc.wait(timeout=0.5)
            except subprocess.TimeoutExpired:
                pass
        status, out, err = finish(self.proc)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith(HELP_TEXT), out[-300:])


@unittest.skipUnless(shutil.which("weston"), "needs weston")
class HiDpiWaylandRuns(WestonOnXvfb):
    """An output of scale 2: 660x500 in the window's units, 1320x1000 device pixels."""
    COMPOSITOR_W, COMPOSITOR_H = 660, 500
    SCALE = 2

    @unittest.skipUnless(shutil.which("import"), "needs ImageMagick")
    def test_each_pixel_is_two_by_two_device_pixels_sharp(self):
        """The picture at the whole factor of the output's own pixels, 2, exactly the frame's
        pixels doubled: neither at 1:1 stretched by the compositor (blurred) nor cropped."""
        width = self.COMPOSITOR_W * self.SCALE
        # The compositor's pointer, out of the way: past the bottom right corner.
        xdotool("mousemove", "--window", self.window, str(width - 1), str(self.COMPOSITOR_H * self.SCALE - 1))
        geometry = xdotool("getwindowgeometry", self.window)
        self.assertIn("Geometry: %dx%d" % (width, self.COMPOSITOR_H * self.SCALE), geometry)
        shows_frame_81(self, self.wayland_env(), factor=2, window=self.window, window_w=width)


class NoDisplay(unittest.TestCase):
    def test_one_line_naming_headless_and_the_terminal_untouched(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        env["TERM"] = "dumb"  # a terminal that could show the picture gets the terminal view instead
        master, slave = pty.openpty()
        try:
            before = termios.tcgetattr(slave)
            proc = subprocess.Popen([KORVELL], stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env)
            _, err = proc.communicate(timeout=20)
            after = termios.tcgetattr(slave)
            os.set_blocking(master, False)
            try:
                written = os.read(master, 4096)
            except BlockingIOError:
                written = b""
        finally:
            os.close(master)
            os.close(slave)
        self.assertNotEqual(proc.returncode, 0)
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("--headless", lines[0])
        self.assertEqual(before, after)
        self.assertEqual(written, b"")

    def test_foreign_windows_are_for_x11_only(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        env["WAYLAND_DISPLAY"] = "korvell-no-such-compositor"
        for args, option in ((["--root"], "--root"), (["--window-id", "0x400001"], "--window-id")):
            proc = subprocess.run([KORVELL, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                                  timeout=20)
            self.assertEqual(proc.returncode, 3)
            self.assertEqual(proc.stderr.count("\n"), 1, proc.stderr)
            self.assertIn(option, proc.stderr)
            self.assertIn("Wayland", proc.stderr)


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    XVFB, DISPLAY_ENV = start_xvfb()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    finally:
        XVFB.terminate()
        XVFB.wait()
    sys.exit(0 if result.wasSuccessful() else 1)
