#!/usr/bin/env python3
"""The built program's --record checked against its own screenshots, `cmake --install`, and
the program with its display modules missing, broken or installed.

The GIF is decoded here (LZW included), so the check does not share code with the encoder.
usage: record_end_to_end.py KORVELL BUILD_DIR CMAKE
"""
import glob
import gzip
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_png  # noqa: E402

KORVELL = BUILD_DIR = CMAKE = None
START = "21:30:00.00"
# One key per frame for 60 frames: the discs, larger and smaller objects (the status value),
# the squares, the countdown moving back and forth, the triangles. A key's effect is drawn
# after the frame's show, so the keys of the compared frames 5 and 20 change nothing
# visible; frame 60 is the last, whose picture is shown once more at the end.
KEYS = b"NIIILDDN" + b"I" * 11 + b"S" + b"LS" * 10 + b"N" + b"D" * 18 + b"I"
assert len(KEYS) == 60 and KEYS[4:5] == b"L" and KEYS[19:20] == b"S"


def lzw_decode(data, min_size, count):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, table, prev = bytearray(), None, None
    size, acc, bits, pos = min_size + 1, 0, 0, 0
    while len(out) < count:
        while bits < size and pos < len(data):
            acc |= data[pos] << bits
            bits += 8
            pos += 1
        if bits < size:
            break
        code, acc, bits = acc & ((1 << size) - 1), acc >> size, bits - size
        if code == clear:
            table = [bytes([i]) for i in range(clear)] + [b"", b""]
            size, prev = min_size + 1, None
            continue
        if code == end:
            break
        if prev is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else prev + prev[:1]
            table.append(prev + entry[:1])
        out += entry
        prev = entry
        if len(table) == 1 << size and size < 12:
            size += 1
    return bytes(out[:count])


def sub_blocks(d, pos):
    """The data sub-blocks from pos: (list of blocks, position after the terminator)."""
    blocks = []
    while d[pos]:
        blocks.append(d[pos + 1:pos + 1 + d[pos]])
        pos += 1 + d[pos]
    return blocks, pos + 1


def colour_table(d, pos, flags):
    n = 2 << (flags & 7)
    return [tuple(d[pos + 3 * i:pos + 3 * i + 3]) for i in range(n)], pos + 3 * n


def read_gif(path):
    """(width, height, loop count, frames); a frame is a dict with x, y, w, h, delay, disposal,
    transparent, colours and the composed canvas after it, as RGB bytes."""
    d = open(path, "rb").read()
    assert d[:6] == b"GIF89a", "not a GIF89a file"
    w, h, flags, background = struct.unpack("<HHBB", d[6:12])
    pos, colours = 13, None
    if flags & 0x80:
        colours, pos = colour_table(d, pos, flags)
    canvas = bytearray(3 * w * h)
    frames, control, loops = [], None, None
    while d[pos] != 0x3B:
        kind, pos = d[pos], pos + 1
        if kind == 0x21:
            label = d[pos]
            blocks, pos = sub_blocks(d, pos + 1)
            if label == 0xF9:
                control = blocks[0]
            elif label == 0xFF and blocks[0] == b"NETSCAPE2.0":
                loops = struct.unpack("<H", blocks[1][1:3])[0]
            continue
        assert kind == 0x2C, "unknown block 0x%02x" % kind
        x, y, fw, fh, fl = struct.unpack("<HHHHB", d[pos:pos + 9])
        pos += 9
        frame_colours = colours
        if fl & 0x80:
            frame_colours, pos = colour_table(d, pos, fl)
        assert not fl & 0x40, "interlaced"
        min_size = d[pos]
        blocks, pos = sub_blocks(d, pos + 1)
        pixels = lzw_decode(b"".join(blocks), min_size, fw * fh)
        assert len(pixels) == fw * fh, "frame %d is short" % len(frames)
        packed, delay = control[0], struct.unpack("<H", control[1:3])[0]
        # The transparent index leaves the canvas as it was.
        transparent = control[3] if packed & 1 else None
        rgb = [bytes(c) for c in frame_colours]
        for row in range(fh):
            line = pixels[row * fw:(row + 1) * fw]
            at = 3 * ((y + row) * w + x)
            if transparent is None or transparent not in line:
                canvas[at:at + 3 * fw] = b"".join(rgb[v] for v in line)
                continue
            for i, v in enumerate(line):
                if v != transparent:
                    canvas[at + 3 * i:at + 3 * i + 3] = rgb[v]
        frames.append(dict(x=x, y=y, w=fw, h=fh, delay=delay, disposal=(packed >> 2) & 7,
                           transparent=bool(packed & 1), colours=frame_colours, canvas=bytes(canvas)))
        control = None
    return w, h, loops, frames


def rgb_of(png):
    """A screenshot's pixels as RGB bytes."""
    _, _, palette, pixels = png
    colours = [bytes(c) for c in palette]
    return b"".join(colours[p] for p in pixels)


def read_webp(path, scratch):
    """The frames of an animated WebP as (duration, composed canvas as RGB bytes), each frame
    taken out by webpmux and decoded by dwebp, composed here as the format says."""
    info = subprocess.run(["webpmux", "-info", path], capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in info.splitlines() if re.match(r"\s*\d+:", line)]
    canvas, frames = bytearray(4 * 640 * 480), []
    for n, row in enumerate(rows, 1):
        fw, fh, x, y, duration, dispose, blend = int(row[1]), int(row[2]), int(row[4]), int(row[5]), int(row[6]), \
            row[7], row[8]
        one, pam = os.path.join(scratch, "frame.webp"), os.path.join(scratch, "frame.pam")
        subprocess.run(["webpmux", "-get", "frame", str(n), path, "-o", one], capture_output=True, check=True)
        subprocess.run(["dwebp", one, "-pam", "-o", pam], capture_output=True, check=True)
        with open(pam, "rb") as f:
            data = f.read()
        rgba = data[data.index(b"ENDHDR\n") + 7:]
        assert len(rgba) == 4 * fw * fh
        for r in range(fh):
            at, line = 4 * ((y + r) * 640 + x), rgba[4 * fw * r:4 * fw * (r + 1)]
            if blend == "no":
                canvas[at:at + 4 * fw] = line
                continue
            for i in range(fw):
                if line[4 * i + 3] == 255:
                    canvas[at + 4 * i:at + 4 * i + 4] = line[4 * i:4 * i + 4]
                else:
                    assert line[4 * i + 3] == 0, "a pixel neither opaque nor transparent"
        assert all(canvas[i] == 255 for i in range(3, len(canvas), 4)), "frame %d is not opaque" % n
        frames.append((duration, bytes(b for i, b in enumerate(canvas) if i % 4 != 3)))
        if dispose == "background":
            for r in range(fh):
                at = 4 * ((y + r) * 640 + x)
                canvas[at:at + 4 * fw] = bytes(4 * fw)
    return frames


def run(args, keys=None):
    """Run korvell headless on the simulated clock; keys piped, or none (the console)."""
    stdin = {"input": keys} if keys is not None else {"stdin": subprocess.DEVNULL}
    p = subprocess.run([KORVELL, "--headless", "--start-time", START] + args, capture_output=True, timeout=120,
                       **stdin)
    return p.returncode, p.stdout, p.stderr


def first_difference(a, b):
    """Of two RGB canvases."""
    for i in range(0, len(a), 3):
        if a[i:i + 3] != b[i:i + 3]:
            return "pixel (%d, %d) is %s, not %s" % (i // 3 % 640, i // 3 // 640, a[i:i + 3].hex(), b[i:i + 3].hex())
    return ""


class Recording(unittest.TestCase):
    def test_frames_compose_to_the_screenshots_of_the_same_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            gif = os.path.join(tmp, "run.gif")
            status, _, err = run(["--frames", "60", "--record", gif], KEYS)
            self.assertEqual(status, 0, err)
            again = os.path.join(tmp, "again.gif")
            run(["--frames", "60", "--record", again], KEYS)
            self.assertEqual(open(gif, "rb").read(), open(again, "rb").read(), "not reproducible")

            w, h, loops, frames = read_gif(gif)
            shots = {}
            self.assertEqual((w, h, loops), (640, 480, 0))
            # One frame per frame shown: the first show (the black screen) comes in the same
            # hundredth as frame 1's and merges into it; the show at the end adds frame 60's key.
            self.assertEqual(len(frames), 61)
            for n, frame in ((5, frames[4]), (20, frames[19]), (60, frames[60])):
                with self.subTest(frame=n):
                    shot = os.path.join(tmp, "shot%d.png" % n)
                    status, _, err = run(["--frames", str(n), "--screenshot", shot], KEYS)
                    self.assertEqual(status, 0, err)
                    pixels = rgb_of(read_png(shot))
                    shots[n] = pixels
                    self.assertTrue(frame["canvas"] == pixels, first_difference(frame["canvas"], pixels))

            self.assertEqual((frames[0]["w"], frames[0]["h"]), (640, 480))
            previous = frames[0]["canvas"]
            for i, f in enumerate(frames[1:], 1):
                with self.subTest(gif_frame=i):
                    self.assertEqual(f["disposal"], 1)
                    # A simulated pause of 0.1 s lasts 10 or 11 hundredths; the show at the end
                    # comes in the same hundredth as the end, and the last frame lasts the least.
                    self.assertIn(f["delay"], (10, 11) if i < 60 else (2,))
                    # The stored rectangle is the bounding box of what changed: each edge changed.
                    now, x0, y0, x1, y1 = f["canvas"], f["x"], f["y"], f["x"] + f["w"] - 1, f["y"] + f["h"] - 1
                    changed = lambda x, y: now[3 * (y * 640 + x):3 * (y * 640 + x) + 3] != \
                        previous[3 * (y * 640 + x):3 * (y * 640 + x) + 3]  # noqa: E731
                    self.assertTrue(any(changed(x, y0) for x in range(x0, x1 + 1)), "top row unchanged")
                    self.assertTrue(any(changed(x, y1) for x in range(x0, x1 + 1)), "bottom row unchanged")
                    self.assertTrue(any(changed(x0, y) for y in range(y0, y1 + 1)), "left column unchanged")
                    self.assertTrue(any(changed(x1, y) for y in range(y0, y1 + 1)), "right column unchanged")
                    previous = now
            self.assertLess(max(f["w"] * f["h"] for f in frames[1:]), 640 * 480)
            self.assertTrue(any(f["transparent"] for f in frames), "no frame has a transparent index")

            # The same run as a lossless WebP: the same frames and durations, reproducible.
            if not (shutil.which("webpmux") and shutil.which("dwebp")):
                self.skipTest("webpmux and dwebp (Debian's package webp) are not installed")
            webp, again = os.path.join(tmp, "run.webp"), os.path.join(tmp, "again.webp")
            for path in (webp, again):
                status, _, err = run(["--frames", "60", "--record", path], KEYS)
                self.assertEqual(status, 0, err)
            self.assertEqual(open(webp, "rb").read(), open(again, "rb").read(), "not reproducible")
            self.assertEqual(open(webp, "rb").read(4), b"RIFF")
            animation = read_webp(webp, tmp)
            self.assertEqual([d for d, _ in animation], [10 * f["delay"] for f in frames])
            for i, ((_, canvas), frame) in enumerate(zip(animation, frames)):
                with self.subTest(webp_frame=i):
                    self.assertTrue(canvas == frame["canvas"], first_difference(canvas, frame["canvas"]))
            for n, i in ((5, 4), (20, 19), (60, 60)):
                self.assertTrue(animation[i][1] == shots[n])

    def test_every_end_finishes_the_file(self):
        cases = [
            ("end of input", [], KEYS[:30], b""),
            ("a key that is no command", [], KEYS[:30] + b"x", b"KORVELL"),
            ("frame limit", ["--frames", "7"], None, b"KORVELL"),
        ]
        for name, args, keys, output in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                gif, shot = os.path.join(tmp, "r.gif"), os.path.join(tmp, "s.png")
                status, out, err = run(args + ["--record", gif, "--screenshot", shot], keys)
                self.assertEqual(status, 0, err)
                self.assertTrue(out.startswith(output))
                self.assertEqual(open(gif, "rb").read()[-1:], b";")
                frames = read_gif(gif)[3]
                self.assertTrue(frames[-1]["canvas"] == rgb_of(read_png(shot)))

    def test_only_a_webp_recording_maps_libwebp(self):
        # giflib is no longer the program's; libwebp is loaded for a WebP recording alone.
        with tempfile.TemporaryDirectory() as tmp:
            for args, webp in (([], False), (["--record", os.path.join(tmp, "r.gif")], False),
                               (["--record", os.path.join(tmp, "r.webp")], True)):
                with self.subTest(args=args):
                    p = subprocess.Popen([KORVELL, "--headless", "--start-time", START] + args, stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    p.stdin.write(b"++")
                    p.stdin.flush()
                    time.sleep(0.5)  # the run waits for the third key
                    with open("/proc/%d/maps" % p.pid) as f:
                        maps = f.read()
                    p.stdin.close()
                    self.assertEqual(p.wait(60), 0, p.stderr.read())
                    p.stderr.close()
                    self.assertNotIn("libgif", maps)
                    self.assertEqual("libwebp" in maps, webp, maps)

    def test_a_file_that_cannot_be_written_is_a_bad_command_line(self):
        for path in ["/nonexistent-folder/x.gif", "/", ""]:
            with self.subTest(path=path):
                status, out, err = run(["--record", path], b"x")
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith(b"korvell: cannot write the recording"), err)
        with tempfile.TemporaryDirectory() as tmp:
            for name in ["run.png", "run", "run.gif.txt"]:
                with self.subTest(name=name):
                    status, out, err = run(["--record", os.path.join(tmp, name)], b"x")
                    self.assertEqual((status, out), (2, b""))
                    self.assertIn(b"--record writes FILE.gif or FILE.webp", err)
                    self.assertEqual(os.listdir(tmp), [])


class Pictures(unittest.TestCase):
    def test_the_readme_pictures_are_what_the_program_draws_now(self):
        docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")
        with tempfile.TemporaryDirectory() as tmp:
            p = subprocess.run(["bash", os.path.join(docs, "make_pictures.sh"), KORVELL, tmp], capture_output=True,
                               timeout=120)
            self.assertEqual(p.returncode, 0, p.stderr)
            for name in ["lines", "discs", "squares", "triangles"]:
                with self.subTest(name):
                    made, kept = read_png(os.path.join(tmp, name + ".png")), read_png(os.path.join(docs, name + ".png"))
                    self.assertTrue(made == kept, "docs/%s.png is out of date: run docs/make_pictures.sh" % name)
            # The terminal picture comes through a library's rendering: it is made, not compared.
            if b"terminal.png: skipped" not in p.stdout:
                self.assertEqual(open(os.path.join(tmp, "terminal.png"), "rb").read(1), b"\x89")


# The window is two modules: Xlib's, asked first, and SDL2's; the console's picture one more.
WINDOW_MODULE, SDL_MODULE, TERMINAL_MODULE = "korvell-x11.so", "korvell-sdl.so", "korvell-terminal.so"
WAYLAND_MODULE = "korvell-wayland.so"
DRM_MODULE = "korvell-drm.so"
NO_WINDOW_END = " (use --headless to run without a window)\n"


def display_free_env():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["TERM"] = "xterm"
    return env


def run_on_terminal(args, env, timeout=30):
    """The program with a pseudo-terminal as its standard output, input from /dev/null and
    standard error apart: (status, what reached the terminal, standard error)."""
    master, slave = pty.openpty()
    with open(os.devnull, "rb") as null:
        p = subprocess.Popen(args, stdin=null, stdout=slave, stderr=subprocess.PIPE, env=env, start_new_session=True)
    os.close(slave)
    out, deadline = bytearray(), time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not select.select([master], [], [], max(0.0, deadline - time.monotonic()))[0]:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program has closed the terminal
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    try:
        p.wait(max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    with p.stderr:
        return p.returncode, bytes(out), p.stderr.read().decode()


def modules_built():
    return [m for m in (WINDOW_MODULE, SDL_MODULE, TERMINAL_MODULE, WAYLAND_MODULE, DRM_MODULE)
            if os.path.isfile(os.path.join(BUILD_DIR, m))]


def check_modules_load(test, program):
    """A window and a terminal view asked of `program`: the answers come from inside the
    modules, so they were found, loaded and their symbols resolved."""
    built = modules_built()
    env = display_free_env()
    if WINDOW_MODULE in built:
        p = subprocess.run([program, "--frames", "2"], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                           timeout=30)
        test.assertEqual((p.returncode, p.stderr.decode()),
                         (3, "korvell: no window: no display server (DISPLAY is not set)" + NO_WINDOW_END))
    if WAYLAND_MODULE in built:
        p = subprocess.run([program, "--wallpaper"], stdin=subprocess.DEVNULL, capture_output=True,
                           env=dict(env, WAYLAND_DISPLAY="korvell-no-such-compositor"), timeout=30)
        test.assertEqual(p.returncode, 3, p.stderr)
        test.assertIn(b"korvell: --wallpaper needs a Wayland desktop", p.stderr)
    if TERMINAL_MODULE in built:
        status, out, err = run_on_terminal([program, "--terminal=blocks", "--frames", "3", "--start-time", "12:00:00"],
                                           env)
        test.assertEqual((status, err), (0, ""))
        test.assertIn(b"\x1b[?1049h", out)  # the view took the alternate screen
    if DRM_MODULE in built:
        # A pseudo-terminal is no Linux console: the module says so itself.
        status, out, err = run_on_terminal([program, "--console", "--frames", "3"], env)
        test.assertEqual((status, err), (3, "korvell: no console picture: standard output is not a Linux virtual "
                                            "console (/dev/tty1 ...)\n"))


class Install(unittest.TestCase):
    def test_install_puts_the_program_its_manual_and_desktop_entry_in_place(self):
        with tempfile.TemporaryDirectory() as prefix:
            p = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], capture_output=True, timeout=120)
            self.assertEqual(p.returncode, 0, p.stderr)
            program = os.path.join(prefix, "bin", "korvell")
            manual = os.path.join(prefix, "share", "man", "man6", "korvell.6.gz")
            desktop = os.path.join(prefix, "share", "applications", "korvell.desktop")
            for path in (program, manual, desktop):
                self.assertTrue(os.path.isfile(path), path)
            self.assertTrue(os.access(program, os.X_OK))
            # The screensaver's hack where the daemon looks, and its description for the settings.
            hack = os.path.join(prefix, "libexec", "xscreensaver", "korvell")
            self.assertTrue(os.path.islink(hack) and not os.path.isabs(os.readlink(hack)), hack)
            self.assertEqual(os.path.realpath(hack), os.path.realpath(program))
            check_screensaver_description(self, os.path.join(prefix, "share", "xscreensaver", "config", "korvell.xml"),
                                          program)
            version = subprocess.run([program, "--version"], capture_output=True, timeout=30)
            self.assertEqual(version.returncode, 0)
            self.assertRegex(version.stdout.decode(), r"^korvell \d+\.\d+\.\d+\n$")
            # The display modules in the library folder, found by the installed program.
            installed = sorted(os.path.basename(m) for m in glob.glob(os.path.join(prefix, "lib*", "**", "korvell",
                                                                               "*.so"), recursive=True))
            self.assertEqual(installed, sorted(modules_built()))
            check_modules_load(self, program)

            with gzip.open(manual, "rt") as f:
                page = f.read()
            self.assertTrue(page.startswith(".TH KORVELL 6 "), page[:40])
            self.assertIn(version.stdout.decode().strip(), page.splitlines()[0])
            # Every option the program knows, every key and exit status, and the screensaver line.
            usage = subprocess.run([program, "--help"], capture_output=True, timeout=30).stdout.decode()
            options = set(re.findall(r"--[a-z][a-z-]*", usage))
            self.assertIn("--record", options)
            text = page.replace("\\%", "").replace("\\-", "-")
            for option in sorted(options):
                self.assertTrue(re.search(r"\.(B[IR]?|OP) " + re.escape(option) + r"\b", text), "option %s" % option)
            # Option names are never hyphenated: \% before each, or before the word of a macro
            # that joins its arguments into one (.OP keeps its arguments whole).
            for line in page.splitlines():
                words = line.split()
                if words[:1] == [".OP"] or (len(words) > 1 and re.fullmatch(r"\.[BIR]{2}", words[0]) and
                                            words[1].startswith("\\%")):
                    continue
                self.assertNotRegex(line, r"(?<![\\%\w])\\-\\-\w")
            for key in ["+", "-", "L", "S", "I", "D", "N"]:
                self.assertIn("\n.B %s\n" % key, text, "key %s" % key)
            for status in ["0", "1", "2", "3", "4", "5"]:
                self.assertIn("\n.B %s\n" % status, text)
            self.assertIn("korvell --root \\en\\e", text)
            if shutil.which("groff"):
                check = subprocess.run(["groff", "-man", "-ww", "-z"], input=page.encode(), capture_output=True,
                                       timeout=30)
                self.assertEqual((check.returncode, check.stderr), (0, b""))

            entry = dict(line.split("=", 1) for line in open(desktop).read().splitlines()[1:] if "=" in line)
            self.assertEqual(open(desktop).readline().strip(), "[Desktop Entry]")
            self.assertEqual((entry["Type"], entry["Exec"], entry["Terminal"]), ("Application", "korvell", "false"))
            self.assertIn("Game", entry["Categories"].split(";"))
            if shutil.which("desktop-file-validate"):
                check = subprocess.run(["desktop-file-validate", desktop], capture_output=True, timeout=30)
                self.assertEqual((check.returncode, check.stdout), (0, b""))


def check_screensaver_description(test, path, program):
    """korvell.xml in the daemon's format: the hack's command, a slider for each keyboard
    option whose low, high and default values the program takes, and a description."""
    root = ElementTree.parse(path).getroot()
    test.assertEqual((root.tag, root.get("name")), ("screensaver", "korvell"))
    test.assertEqual(root.find("command").get("arg"), "--root")
    test.assertGreater(len(root.find("_description").text.split()), 20)
    sliders = {n.get("arg").split()[0]: n for n in root.findall("number")}
    test.assertEqual(sorted(sliders), ["--display-length", "--pause", "--size"])
    for option, number in sliders.items():
        test.assertEqual(number.get("arg"), option + " %")
        test.assertEqual(number.get("type"), "slider")
        for value in (number.get("low"), number.get("high"), number.get("default"), "%.3f" % (
                float(number.get("low")) * 0.37 + float(number.get("high")) * 0.63)):
            if "." not in number.get("low") and "." in value:
                continue  # a whole-number slider gives whole numbers
            p = subprocess.run([program, "--headless", "--frames", "1", option, value], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=30)
            test.assertEqual(p.returncode, 0, (option, value, p.stderr))
    # The pause as the hacks' "Frame rate" slider: high is fast, so the slider runs against the pause.
    pause = sliders["--pause"]
    test.assertEqual((pause.get("_label"), pause.get("_low-label"), pause.get("_high-label"), pause.get("convert")),
                     ("Frame rate", "Low", "High", "invert"))
    # "Show frame rate", as nearly every hack has it.
    booleans = {n.get("id"): n for n in root.findall("boolean")}
    test.assertEqual(booleans["showfps"].get("arg-set"), "--fps")
    for boolean in booleans.values():
        p = subprocess.run([program, "--headless", "--frames", "1", boolean.get("arg-set")], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        test.assertEqual(p.returncode, 0, (boolean.get("arg-set"), p.stderr))


class Modules(unittest.TestCase):
    """The program copied alone, or with some modules: a run that needs a missing or broken
    one says so in one line and ends with status 3; everything else goes on as before."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.program = os.path.join(self.folder, "korvell")
        shutil.copy2(KORVELL, self.program)
        # The folder the build was configured to install modules in is looked in last.
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            cache = f.read()
        prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", cache, re.M).group(1)
        libdir = re.search(r"^CMAKE_INSTALL_LIBDIR:PATH=(.*)$", cache, re.M).group(1)
        if glob.glob(os.path.join(prefix, libdir, "korvell", "*.so")):
            self.skipTest("modules installed in %s" % os.path.join(prefix, libdir, "korvell"))

    def add_module(self, name):
        shutil.copy2(os.path.join(BUILD_DIR, name), self.folder)

    def test_headless_needs_no_module(self):
        p = subprocess.run([self.program, "--headless", "--frames", "3", "--start-time", "12:00:00"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual((p.returncode, p.stderr), (0, b""))

    def test_a_missing_or_broken_window_module_is_no_window(self):
        if WINDOW_MODULE not in modules_built():
            self.skipTest("no window module in this build")
        here = os.path.join(self.folder, WINDOW_MODULE)
        for broken in (None, b"", b"\x7fELF not really"):
            if broken is not None:
                with open(here, "wb") as f:
                    f.write(broken)
            p = subprocess.run([self.program, "--frames", "2"], stdin=subprocess.DEVNULL, capture_output=True,
                               env=dict(display_free_env(), DISPLAY=":0"), timeout=30)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, 3, err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertTrue(err.endswith(NO_WINDOW_END), err)
            if broken is None:
                self.assertTrue(err.startswith("korvell: no window: cannot find %s (looked in %s, " %
                                               (WINDOW_MODULE, self.folder)), err)
            else:
                self.assertTrue(err.startswith("korvell: no window: cannot load %s: " % here), err)

    def test_a_missing_window_module_falls_back_to_the_terminal_view(self):
        built = modules_built()
        if WINDOW_MODULE not in built or TERMINAL_MODULE not in built:
            self.skipTest("this build lacks a module")
        self.add_module(TERMINAL_MODULE)
        status, out, err = run_on_terminal([self.program, "--frames", "3", "--start-time", "12:00:00"],
                                           dict(display_free_env(), DISPLAY=":0"))
        self.assertEqual((status, err), (0, ""))
        self.assertIn(b"\x1b[?1049h", out)

    def test_a_missing_terminal_module_is_no_terminal_view(self):
        if TERMINAL_MODULE not in modules_built():
            self.skipTest("no terminal view in this build")
        if WINDOW_MODULE in modules_built():
            self.add_module(WINDOW_MODULE)
        status, out, err = run_on_terminal([self.program, "--terminal"], display_free_env())
        self.assertEqual(status, 3, err)
        self.assertTrue(err.startswith("korvell: no terminal view: cannot find %s (looked in %s, " %
                                       (TERMINAL_MODULE, self.folder)), err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_modules_beside_the_program_are_found(self):
        for name in modules_built():
            self.add_module(name)
        check_modules_load(self, self.program)


if __name__ == "__main__":
    KORVELL, BUILD_DIR, CMAKE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
