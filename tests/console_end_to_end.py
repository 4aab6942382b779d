#!/usr/bin/env python3
"""The picture on a real Linux console: QEMU (software emulation where there is no KVM, the
standard VGA card and so the kernel's bochs DRM driver) boots Debian's kernel with an initramfs
of busybox, the program, its display module and their libraries. The program runs on the
guest's first virtual console; QMP's screendump reads the guest's screen, send-key types at it.

- The picture pixel for pixel: the guest's 1280x1024 mode shows it at factor 2 centred on
  black, and the screen dumped just before the key ends the run is the program's own
  --screenshot of the same run (or, should a frame have come between, one of the pictures its
  --record holds).
- A key ends the run, and the console is back with the closing text on it, read from the
  screen by the console's font; SIGTERM, a crash (SIGSEGV) and the frame limit give the
  console back too, with the text it showed before.
- The first picture's time after the program's start, from the program's own figures
  (KORVELL_STATS), is logged: the goal is 200 ms.

The kernel is Debian's linux-image-amd64, the package `apt-get download` fetches (its
versioned dependency), unpacked with `dpkg -x` into the cache folder, never installed.
Skipped (status 77) without qemu-system-x86_64, busybox-static, the module, or the kernel.

usage: console_end_to_end.py KORVELL CACHE_DIR FONT_FILE [TEST_NAME...]
"""
import base64
import glob
import gzip
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_png  # noqa: E402
from record_end_to_end import read_gif  # noqa: E402

KORVELL = CACHE = FONT = None
SKIPPED = 77
WIDTH, HEIGHT = 1280, 1024  # the guest's mode: factor 2, 32 black rows above and below
# The kernel's modules for the bochs card, found by their names in the unpacked package.
MODULES = ["drm", "drm_kms_helper", "ttm", "drm_ttm_helper", "drm_vram_helper", "bochs"]
GUEST = None  # the booted guest, shared by the tests
# The closing text on the console, as the program prints it (its rows, trailing blanks cut).
CLOSING = ["KORVELL  version 1.1              by                   Pellowinkam", "",
           "Use +/- to change speed  of display",
           "    L(onger)/S(horter) to change length of each display",
           "     (Over 120 seconds stays on same display)",
           "    I(ncrease)/D(ecrease) to change size of objects",
           "    N(ext) display immediately.",
           "     (Does not work when locked on same display (over 120 secs))",
           "", "    Any other key to end", ""]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def skip(reason):
    print("console_end_to_end: skipped: " + reason)
    sys.exit(SKIPPED)


# --- The guest's kernel, unpacked once into the cache ---

def kernel_files():
    """(vmlinuz, {module: path}) of Debian's kernel, fetched and unpacked once into CACHE, of
    which only the kernel and the modules the guest loads are kept (the package holds 400 MB)."""
    folder = os.path.join(CACHE, "guest-kernel")

    def kept():
        return glob.glob(os.path.join(folder, "vmlinuz-*")), {m: os.path.join(folder, m + ".ko") for m in MODULES}
    if not os.path.exists(os.path.join(folder, "complete")):
        if not (shutil.which("apt-get") and shutil.which("apt-cache") and shutil.which("dpkg")):
            skip("no apt-get and dpkg to fetch Debian's kernel with")
        depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True).stdout
        names = re.findall(r"Depends: (linux-image-[\d.]+-\d+-amd64)\b", depends)
        if not names:
            skip("apt-cache knows no linux-image-amd64")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with tempfile.TemporaryDirectory(dir=folder) as work:
            fetched = subprocess.run(["apt-get", "download", names[0]], cwd=work, capture_output=True, text=True)
            debs = glob.glob(os.path.join(work, "*.deb"))
            if fetched.returncode != 0 or not debs:
                skip("cannot download %s: %s" % (names[0], fetched.stderr.strip()[-300:]))
            unpacked = os.path.join(work, "x")
            subprocess.run(["dpkg", "-x", debs[0], unpacked], check=True)
            for path in glob.glob(os.path.join(unpacked, "boot", "vmlinuz-*")):
                shutil.copy(path, folder)
            for path in glob.glob(os.path.join(unpacked, "lib", "modules", "*", "kernel", "drivers", "gpu", "drm",
                                               "**", "*.ko*"), recursive=True):
                name, ending = os.path.basename(path).split(".ko", 1)
                if name in MODULES:
                    if ending:
                        skip("the kernel's modules are compressed (%s)" % os.path.basename(path))
                    shutil.copy(path, os.path.join(folder, name + ".ko"))
        vmlinuz, modules = kept()
        if len(vmlinuz) != 1 or not all(os.path.exists(m) for m in modules.values()):
            skip("%s lacks vmlinuz or the bochs modules" % names[0])
        open(os.path.join(folder, "complete"), "w").close()
    vmlinuz, modules = kept()
    return vmlinuz[0], modules


# --- The initramfs: a newc cpio archive, made here ---

class Cpio:
    def __init__(self):
        self.data = bytearray()
        self.ino = 1

    def entry(self, name, mode, body=b""):
        name_bytes = name.encode() + b"\0"
        header = "070701" + "".join("%08X" % v for v in (
            self.ino, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name_bytes), 0))
        self.ino += 1
        self.data += header.encode() + name_bytes
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def folders(self, path):
        parts = path.strip("/").split("/")[:-1]
        for i in range(len(parts)):
            folder = "/".join(parts[:i + 1])
            if folder not in self.made:
                self.made.add(folder)
                self.entry(folder, 0o040755)

    def file(self, path, body, mode=0o100755):
        self.folders(path)
        self.entry(path.strip("/"), mode, body)

    def link(self, path, target):
        self.folders(path)
        self.entry(path.strip("/"), 0o120777, target.encode())

    def start(self):
        self.made = set()

    def finish(self):
        self.entry("TRAILER!!!", 0)
        return bytes(self.data)


def libraries(*programs):
    """The shared libraries the programs load, as ldd finds them (the loader too)."""
    found = set()
    for program in programs:
        out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
        found |= set(re.findall(r"(/\S+\.so[.\d]*)", out))
    return sorted(found)


def loaded_later(soname):
    """A library the program loads itself when it first needs it (libpng, at the first
    screenshot), as the system's loader cache finds it."""
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    paths = re.findall(r"^\s*%s \(libc6[^)]*\) => (\S+)$" % re.escape(soname), out, re.M)
    return paths[0] if paths else None


# The guest's first process: the devices, the modules, then the runs the host asks for over
# the serial line, one command line at a time, each answered by its results and "@@ done".
INIT = r"""#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /tmp /bin /etc
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox --install -s /bin
# korvell.fbdev: no DRM driver, the console on the firmware's framebuffer (vesafb) alone.
if ! grep -q korvell.fbdev /proc/cmdline; then
  for m in MODULES; do insmod /modules/$m.ko || echo "@@ insmod $m failed"; done
  n=0
  while [ ! -e /dev/dri/card0 ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done
fi
echo "user:x:1000:1000::/tmp:/bin/sh" > /etc/passwd
echo "user:x:1000:" > /etc/group
export TERM=linux HOME=/tmp KORVELL_STATS=1
cd /tmp
echo "@@ ready $(stty size < /dev/tty1)"
while read -r kind args < /dev/ttyS0; do
  rm -f /tmp/shot.png /tmp/run.gif
  printf '\033[H\033[2J' > /dev/tty1
  echo "before korvell: $kind" > /dev/tty1
  printf '\033[H\033[2Jthis is tty2' > /dev/tty2
  if [ $kind = denied ]; then
    su -s /bin/sh -c "exec /korvell/korvell $args" user < /dev/tty1 > /dev/tty1 2> /dev/console &
  else
    # In a session of its own with the console as its terminal, as after a login there.
    setsid -c /korvell/korvell $args < /dev/tty1 > /dev/tty1 2> /dev/console &
  fi
  pid=$!
  echo "@@ started $pid"
  case $kind in
    term) sleep 2; kill -TERM $pid ;;
    crash) sleep 2; kill -SEGV $pid ;;
    stop) sleep 2; kill -TSTP $pid; sleep 0.5; echo "while stopped" > /dev/tty1
      echo "@@ stopped $(base64 -w 0 /dev/vcsa1)"; read -r go < /dev/ttyS0; kill -CONT $pid ;;
  esac
  wait $pid
  echo "@@ status $?"
  echo "after korvell: $kind" > /dev/tty1
  for f in /tmp/shot.png /tmp/run.gif; do
    [ -e $f ] && echo "@@ file $f $(base64 -w 0 $f)"
  done
  echo "@@ text $(base64 -w 0 /dev/vcsa1)"
  echo "@@ done"
done
"""


def make_initramfs(path, modules):
    module = os.path.join(os.path.dirname(KORVELL), "korvell-drm.so")
    cpio = Cpio()
    cpio.start()
    cpio.file("init", INIT.replace("MODULES", " ".join(MODULES)).encode())
    cpio.file("bin/busybox", read(shutil.which("busybox")))
    cpio.file("korvell/korvell", read(KORVELL))
    cpio.file("korvell/korvell-drm.so", read(module))
    png = loaded_later("libpng16.so.16")
    own = [png] if png else []
    for lib in libraries(KORVELL, module, *own) + own:
        real = os.path.realpath(lib)
        cpio.file(lib, read(real))
    for name in MODULES:
        cpio.file("modules/%s.ko" % name, read(modules[name]), 0o100644)
    with open(path, "wb") as f:
        f.write(cpio.finish())


# --- The guest ---

class Guest:
    def __init__(self, folder, fbdev=False):
        """The guest booted; with `fbdev`, without the DRM driver: the console on the
        firmware's framebuffer (/dev/fb0) in the same mode, set at boot (VESA mode 0x145)."""
        vmlinuz, modules = kernel_files()
        self.folder = folder
        initrd = os.path.join(folder, "initrd")
        make_initramfs(initrd, modules)
        self.qmp_path = os.path.join(folder, "qmp")
        self.log = open(os.path.join(folder, "serial.log"), "w+")
        self.proc = subprocess.Popen(
            # Software emulation alone: the same machine everywhere (KVM is not in every CI).
            # The emulated CPU's RDRAND seeds the guest's random numbers at once: without it
            # the first getentropy (the outputs' temporary names) waits a second for them.
            ["qemu-system-x86_64", "-accel", "tcg", "-cpu", "max",
"-m", "512", "-nodefaults", "-no-user-config", "-display", "none",
                "-vga", "none", "-device", "VGA,edid=on,xres=%d,yres=%d" % (WIDTH, HEIGHT),
                "-kernel", vmlinuz, "-initrd", initrd,
                "-append", "console=ttyS0 quiet loglevel=3 panic=-1" + (" vga=0x345 korvell.fbdev" if fbdev else ""),
                "-serial", "stdio", "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path, "-no-reboot"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.pending = b""
        self.stderr = []
        self.qmp = None
        self.started = time.monotonic()
        line = self.wait_for("@@ ready", 120)
        self.booted = time.monotonic() - self.started
        self.rows, self.columns = (int(v) for v in line.split()[2:4])
        self.connect_qmp()

    def connect_qmp(self):
        self.qmp = socket.socket(socket.AF_UNIX)
        self.qmp.connect(self.qmp_path)
        self.qmp_file = self.qmp.makefile("rw")
        json.loads(self.qmp_file.readline())
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.qmp_file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.qmp_file.flush()
        while True:
            reply = json.loads(self.qmp_file.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise AssertionError("QMP %s: %s" % (name, reply["error"]))

    def line(self, timeout):
        """The serial line's next line; the program's standard error goes there too, so each
        line that is not the guest's own is kept as the run's."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise AssertionError("the guest said nothing for %g s; its log:\n%s" % (timeout, self.tail()))
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the guest ended; its log:\n" + self.tail())
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        text = line.decode(errors="replace").rstrip("\r")
        self.log.write(text[:300] + "\n")
        self.log.flush()
        if not text.startswith("@@ "):
            self.stderr.append(text)
        return text

    def wait_for(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        while True:
            line = self.line(max(0.1, deadline - time.monotonic()))
            if line.startswith(prefix):
                return line

    def tail(self):
        self.log.seek(0)
        return "".join(self.log.readlines()[-40:])

    def start(self, kind, args):
        self.proc.stdin.write(("%s %s\n" % (kind, args)).encode())
        self.proc.stdin.flush()
        self.wait_for("@@ started", 30)
        self.stderr = []

    def results(self, timeout=60):
        """What a run left: its status, its standard error, its files, the console's text."""
        out = {"files": {}, "stderr": self.stderr}
        while True:
            line = self.line(timeout)
            if line.startswith("@@ status "):
                out["status"] = int(line.split()[2])
            elif line.startswith("@@ file "):
                _, _, name, data = line.split(" ", 3)
                out["files"][os.path.basename(name)] = base64.b64decode(data)
            elif line.startswith("@@ text "):
                out["text"] = base64.b64decode(line.split(" ", 2)[2])
            elif line == "@@ done":
                # The program's figures (KORVELL_STATS): the first picture's time among them.
                for said in self.stderr:
                    if "first picture" in said:
                        print("console_end_to_end: guest: " + said)
                return out

    def screen(self):
        """The guest's screen: (width, height, RGB bytes)."""
        path = os.path.join(self.folder, "screen.ppm")
        self.command("screendump", filename=path)
        data = read(path)
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        w, h = int(m.group(1)), int(m.group(2))
        return w, h, data[m.end():m.end() + w * h * 3]

    def key(self, *qcodes):
        """The keys pressed together, then let go."""
        self.command("send-key", keys=[{"type": "qcode", "data": q} for q in qcodes])

    def close(self):
        # What the guest said that no test read, for the log.
        while select.select([self.proc.stdout], [], [], 0.2)[0]:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                break
            self.pending += chunk
        self.log.write(self.pending.decode(errors="replace"))
        try:
            self.command("quit")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        self.qmp_file.close()
        self.qmp.close()
        self.proc.stdin.close()
        self.proc.stdout.close()


# --- What the screen shows ---

def expected_screen(png):
    """The guest's screen for a 640x480 palette PNG: factor 2, centred, black around."""
    w, h, palette, pixels = png
    assert (w, h) == (640, 480)
    k, x0, y0 = 2, (WIDTH - 1280) // 2, (HEIGHT - 960) // 2
    out = bytearray(WIDTH * HEIGHT * 3)
    for y in range(h):
        row = b"".join(bytes(palette[i]) * k for i in pixels[y * w:(y + 1) * w])
        for i in range(k):
            start = ((y0 + y * k + i) * WIDTH + x0) * 3
            out[start:start + len(row)] = row
    return bytes(out)


def canvas_screen(canvas, colours):
    return expected_screen((640, 480, colours, canvas))


def first_difference(a, b, width):
    for i in range(0, min(len(a), len(b)), 3):
        if a[i:i + 3] != b[i:i + 3]:
            return "first difference at (%d, %d): %s, not %s" % (i // 3 % width, i // 3 // width, a[i:i + 3].hex(),
                                                                b[i:i + 3].hex())
    return "sizes %d and %d" % (len(a), len(b))


def read_font(path):
    data = gzip.open(path).read() if path.endswith(".gz") else read(path)
    assert data[:2] == b"\x36\x04" and data[3] == 16, "not an 8x16 PSF1 font"
    return [data[4 + 16 * c:4 + 16 * (c + 1)] for c in range(256)]


def console_contents(vcsa):
    """/dev/vcsa1: (its rows of characters, the cursor's column and row)."""
    rows, columns, x, y = vcsa[:4]
    chars = vcsa[4::2].decode("latin-1")
    return [chars[i * columns:(i + 1) * columns] for i in range(rows)], (x, y)


def cell_bits(screen, row, column):
    w, h, rgb = screen
    bits = []
    for y in range(16):
        i = ((row * 16 + y) * w + column * 8) * 3
        bits.append(sum(0x80 >> x for x in range(8) if rgb[i + 3 * x:i + 3 * x + 3] != b"\0\0\0"))
    return tuple(bits)


def screen_shows(screen, rows, cursor, glyphs):
    """Whether the screen shows the console's rows: each cell blank where the console has a
    space, the same glyph wherever it has the same character and different ones for different
    characters, and most of them the program's own 8x16 font (the kernel's differs in a few
    letters). The cursor's cell blinks and is left out. None, or what is wrong."""
    seen, shapes, cells, same_as_font = {}, {}, 0, 0
    for r, text in enumerate(rows):
        for c, ch in enumerate(text):
            if (c, r) == cursor:
                continue
            bits = cell_bits(screen, r, c)
            if ch == " ":
                if any(bits):
                    return "the screen shows something at row %d column %d, where the console has a space" % (r, c)
                continue
            if not any(bits):
                return "the screen is blank at row %d column %d, where the console has %r" % (r, c, ch)
            if seen.setdefault(ch, bits) != bits or shapes.setdefault(bits, ch) != ch:
                return "the screen's glyph at row %d column %d is not the console's %r" % (r, c, ch)
            cells += 1
            same_as_font += tuple(glyphs[ord(ch)]) == bits
    if cells and same_as_font < 0.75 * cells:
        return "only %d of %d cells are the font's glyphs" % (same_as_font, cells)
    return None


class Console(unittest.TestCase):
    def setUp(self):
        self.g = GUEST
        self.glyphs = read_font(FONT)

    def assert_console_back(self, results, expected_rows):
        """The console holds the rows expected (None: any) and the screen shows the console:
        the text written after the program ended is on it too, so the console draws again."""
        rows, cursor = console_contents(results["text"])
        text = [row.rstrip() for row in rows]
        self.assertEqual(text[:len(expected_rows) + 1], expected_rows + ["after korvell: " + results["kind"]])
        screen = self.g.screen()
        self.assertEqual(screen[:2], (WIDTH, HEIGHT))
        self.assertIsNone(screen_shows(screen, rows, cursor, self.glyphs))

    def picture_just_shown(self):
        """The screen just after the picture changed: the start of a pause between frames.
        --pause 0.5 is taken as its keys, one a frame (0.15 s, 0.2 s, ... 0.5 s, 2.6 s in
        all), and a key typed meanwhile waits for them; after them, a key typed just after
        a change arrives within the same pause."""
        deadline = time.monotonic() + 30
        up, previous = None, None
        while time.monotonic() < deadline:
            screen = self.g.screen()
            w, h, rgb = screen
            # The picture is up: black borders above and below it (where the console has its
            # text and cursor), something drawn between them.
            border = WIDTH * 32 * 3
            if (w, h) == (WIDTH, HEIGHT) and rgb[:border].count(0) == border and \
                    rgb[-border:].count(0) == border and rgb.count(0) != len(rgb):
                up = up or time.monotonic()
                changed = previous is not None and screen != previous
                previous = screen
                if changed and time.monotonic() - up > 3.5:
                    time.sleep(0.05)
                    again = self.g.screen()
                    if again == screen:
                        return screen
            time.sleep(0.02)
        self.fail("no picture standing still on the guest's screen")

    def test_a_key_ends_the_run_and_the_closing_text_is_on_the_console(self):
        self.g.start("key", "--seed-time 12:00:00 --pause 0.5 --screenshot /tmp/shot.png --record /tmp/run.gif")
        screen = self.picture_just_shown()
        self.g.key("x")
        r = self.g.results()
        r["kind"] = "key"
        self.assertEqual(r["status"], 0, r["stderr"])
        expected = expected_screen(read_png_bytes(r["files"]["shot.png"]))
        if screen[2] != expected:
            # A frame came between the screen's dump and the key: the dump is still one of the
            # pictures the run showed.
            gif = os.path.join(self.g.folder, "run.gif")
            with open(gif, "wb") as f:
                f.write(r["files"]["run.gif"])
            print("console_end_to_end: a frame came before the key; the screen is matched against the recording")
            frames = read_gif(gif)[3]
            shown = [f for f in frames if canvas_screen(f["canvas"], f["colours"]) == screen[2]]
            self.assertTrue(shown, "the screen is none of the run's pictures: " +
                            first_difference(screen[2], expected, WIDTH))
        self.assert_console_back(r, CLOSING)

    def test_without_a_drm_device_the_framebuffer_device_shows_the_picture(self):
        folder = tempfile.mkdtemp(prefix="korvell-fbdev-", dir=self.g.folder)
        g = Guest(folder, fbdev=True)
        try:
            self.g, saved = g, self.g
            g.start("fbdev", "--seed-time 12:00:00 --pause 0.5 --screenshot /tmp/shot.png")
            screen = self.picture_just_shown()
            g.key("x")
            r = g.results()
            r["kind"] = "fbdev"
            self.assertEqual(r["status"], 0, r["stderr"])
            self.assertTrue(any("console: /dev/fb0, 1280x1024 at factor 2" in line for line in r["stderr"]), r["stderr"])
            self.assertEqual(screen[2], expected_screen(read_png_bytes(r["files"]["shot.png"])))
            self.assert_console_back(r, CLOSING)
        finally:
            self.g = saved
            g.close()

    def test_switching_consoles_and_back_redraws_the_picture(self):
        self.g.start("vt", "--seed-time 12:00:00 --pause 0.5 --screenshot /tmp/shot.png")
        self.picture_just_shown()
        self.g.key("ctrl", "alt", "f2")
        deadline = time.monotonic() + 10
        while True:
            screen = self.g.screen()
            if screen_shows(screen, ["this is tty2"], (12, 0), self.glyphs) is None:
                break
            self.assertLess(time.monotonic(), deadline, "the second console is not shown")
            time.sleep(0.1)
        time.sleep(1)  # frames go by unseen meanwhile
        self.g.key("ctrl", "alt", "f1")
        screen = self.picture_just_shown()
        self.g.key("x")
        r = self.g.results()
        r["kind"] = "vt"
        self.assertEqual(r["status"], 0, r["stderr"])
        self.assertEqual(screen[2], expected_screen(read_png_bytes(r["files"]["shot.png"])))
        self.assert_console_back(r, CLOSING)

    def test_a_stop_gives_the_console_back_and_continuing_takes_it_again(self):
        self.g.start("stop", "--seed-time 12:00:00 --pause 0.5 --screenshot /tmp/shot.png")
        rows, cursor = console_contents(base64.b64decode(self.g.wait_for("@@ stopped ", 30).split()[2]))
        self.assertEqual(rows[0].rstrip(), "while stopped")
        self.assertIsNone(screen_shows(self.g.screen(), rows, cursor, self.glyphs))
        self.g.proc.stdin.write(b"go\n")
        self.g.proc.stdin.flush()
        screen = self.picture_just_shown()
        self.g.key("x")
        r = self.g.results()
        r["kind"] = "stop"
        self.assertEqual(r["status"], 0, r["stderr"])
        self.assertEqual(screen[2], expected_screen(read_png_bytes(r["files"]["shot.png"])))
        # The closing text goes where the console's cursor is: after the line written meanwhile.
        self.assert_console_back(r, ["while stopped"] + CLOSING)

    def test_the_console_comes_back_at_each_other_end(self):
        for kind, args, status in (("term", "--seed-time 12:00:00", 128 + 15),
                                   ("crash", "--seed-time 12:00:00", 128 + 11),
                                   ("frames", "--console --start-time 12:00:00 --frames 300", 0)):
            with self.subTest(kind):
                self.g.start(kind, args)
                r = self.g.results()
                r["kind"] = kind
                self.assertEqual(r["status"], status, r["stderr"])
                # The program clears the console as it starts; only the frame limit's end
                # prints the closing text.
                self.assert_console_back(r, CLOSING if kind == "frames" else [])


    def test_a_device_refused_is_a_clear_line_naming_the_group(self):
        self.g.start("denied", "--console --start-time 12:00:00 --frames 10")
        r = self.g.results()
        self.assertEqual(r["status"], 3)
        self.assertIn("korvell: no console picture: cannot open /dev/dri/card0: Permission denied (join the group "
                      "'video' to use it, then log in again)", r["stderr"])


def read_png_bytes(data):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(data)
        f.flush()
        return read_png(f.name)


def main():
    global KORVELL, CACHE, FONT, GUEST
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    KORVELL, CACHE, FONT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    if not shutil.which("qemu-system-x86_64"):
        skip("no qemu-system-x86_64 (apt-get install qemu-system-x86)")
    busybox = shutil.which("busybox")
    if not busybox or "not a dynamic executable" not in subprocess.run(["ldd", busybox], capture_output=True,
                                                                        text=True).stdout + \
            subprocess.run(["ldd", busybox], capture_output=True, text=True).stderr:
        skip("no static busybox (apt-get install busybox-static)")
    if not os.path.exists(os.path.join(os.path.dirname(KORVELL), "korvell-drm.so")):
        skip("the program was built without its console module (libdrm-dev)")
    folder = tempfile.mkdtemp(prefix="korvell-console-")
    GUEST = Guest(folder)
    print("console_end_to_end: the guest booted in %.1f s" % GUEST.booted)
    try:
        result = unittest.main(argv=sys.argv[:1] + sys.argv[4:], exit=False).result
    finally:
        GUEST.close()
    ok = result.wasSuccessful()
    if ok:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        print("console_end_to_end: the guest's files are in " + folder)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
