#!/usr/bin/env python3
"""--wallpaper and --overlay on a real Wayland desktop: Debian's sway, headless (no GPU, the
pixman renderer), as an unprivileged user (sway refuses root: `nobody` when the test runs as
root), captured with grim, typed at with wtype; and weston, which has no layer shell.

usage: wayland_end_to_end.py KORVELL
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import read_png  # noqa: E402

KORVELL = None
# The outputs the picture is checked on: (name, mode, scale, the whole factor and the place
# the picture takes in the output's device pixels).
OUTPUTS = [("HEADLESS-1", "1280x720", 1, 1, (320, 120)), ("HEADLESS-2", "2560x1440", 2, 3, (320, 0))]


def user_prefix():
    """How to run a program as the test's unprivileged user."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def scratch_folder():
    """A folder of the test's own that the unprivileged user may write into."""
    folder = tempfile.mkdtemp(prefix="korvell-wayland-")
    if os.geteuid() == 0:
        import pwd
        nobody = pwd.getpwnam("nobody")
        os.chown(folder, nobody.pw_uid, nobody.pw_gid)
    os.chmod(folder, 0o700)
    return folder


class Sway:
    """A headless sway of the test's own, with two outputs."""

    def __init__(self, outputs=2):
        self.folder = scratch_folder()
        self.runtime = os.path.join(self.folder, "runtime")
        self.run_as_user(["mkdir", "-m", "700", self.runtime], check=True)
        config = os.path.join(self.folder, "config")
        self.run_as_user(["sh", "-c", "printf 'default_border none\\n' > " + config], check=True)
        env = self.env(WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS=str(outputs),
                       WLR_LIBINPUT_NO_DEVICES="1")
        env.pop("WAYLAND_DISPLAY")
        self.proc = subprocess.Popen(user_prefix() + ["sway", "-c", config], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline and self.proc.poll() is None:
            if self.socket() and self.ipc():
                if subprocess.run(user_prefix() + ["swaymsg", "-t", "get_outputs"], env=self.env(),
                                  capture_output=True).returncode == 0:
                    return
            time.sleep(0.1)
        self.stop()
        raise unittest.SkipTest("sway did not start headless")

    def run_as_user(self, args, **kw):
        return subprocess.run(user_prefix() + args, **kw)

    def socket(self):
        names = os.listdir(self.runtime) if os.path.isdir(self.runtime) else []
        return next((n for n in names if n.startswith("wayland-") and not n.endswith(".lock")), None)

    def ipc(self):
        names = os.listdir(self.runtime) if os.path.isdir(self.runtime) else []
        return next((os.path.join(self.runtime, n) for n in names if n.startswith("sway-ipc.")), None)

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.folder, "XDG_RUNTIME_DIR": self.runtime,
               "WAYLAND_DISPLAY": self.socket() or "", "LANG": "C.UTF-8"}
        if self.ipc():
            env["SWAYSOCK"] = self.ipc()
        env.update(extra)
        return env

    def msg(self, *command):
        out = subprocess.run(user_prefix() + ["swaymsg", *command], env=self.env(), capture_output=True, text=True,
                             timeout=10)
        assert out.returncode == 0, out.stdout + out.stderr
        return out.stdout

    def configure(self):
        for name, mode, scale, _, _ in OUTPUTS:
            self.msg("output", name, "mode", mode, "scale", str(scale))

    def capture(self, output):
        """(width, height, RGB bytes) of the output as grim takes it, in its device pixels."""
        data = subprocess.run(user_prefix() + ["grim", "-t", "ppm", "-o", output, "-"], env=self.env(),
                              capture_output=True, check=True, timeout=20).stdout
        magic, width, height, depth, rest = data.split(maxsplit=4)
        assert magic == b"P6" and depth == b"255"
        return int(width), int(height), rest

    def start(self, *args, **kw):
        return subprocess.Popen(user_prefix() + [KORVELL, *args], env=self.env(**kw), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def expected_output(shot, width, height, factor, place):
    """The RGB bytes an output of width x height shows: the screenshot at `factor`, at `place`,
    on black."""
    w, h, palette, pixels = read_png(shot)
    out = bytearray(width * height * 3)
    left, top = place
    for y in range(h):
        row = b"".join(bytes(palette[p]) * factor for p in pixels[y * w:(y + 1) * w])
        for i in range(factor):
            at = ((top + y * factor + i) * width + left) * 3
            out[at:at + len(row)] = row
    return bytes(out)


def shows_a_picture(capture):
    """Whether the output shows ours: its corner black (sway's own background is grey), and
    something drawn."""
    _, _, rgb = capture
    return rgb[:3] == b"\0\0\0" and rgb.count(0) != len(rgb)


def wait_until(condition, timeout=15, what="the condition"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def finish(proc, timeout=10):
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, out.decode(), err.decode()


@unittest.skipUnless(shutil.which("sway") and shutil.which("grim") and shutil.which("swaymsg"), "needs sway and grim")
class OnSway(unittest.TestCase):
    def setUp(self):
        self.sway = Sway()
        self.addCleanup(self.sway.stop)
        self.sway.configure()
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()

    def frozen_captures(self, role, shot):
        """Every output's capture of a run frozen by SIGSTOP, and the screenshot it wrote on
        the SIGTERM that ended it."""
        self.proc = self.sway.start(role, "--pause", "1", "--screenshot", shot)
        for name, *_ in OUTPUTS:
            wait_until(lambda: shows_a_picture(self.sway.capture(name)), what="a picture on " + name)
        time.sleep(1.5)  # a frame or two in
        os.kill(self.proc.pid, signal.SIGSTOP)
        captures = {name: self.sway.capture(name) for name, *_ in OUTPUTS}
        os.kill(self.proc.pid, signal.SIGTERM)
        os.kill(self.proc.pid, signal.SIGCONT)
        status, out, err = finish(self.proc)
        self.assertEqual((status, out, err), (-signal.SIGTERM, "", ""))
        return captures

    def test_each_output_shows_the_picture_at_its_whole_factor_centred_on_black(self):
        for role in ("--wallpaper", "--overlay"):
            with self.subTest(role=role):
                shot = os.path.join(self.sway.folder, "shot.png")
                # A frame drawn between the stop and the end would be in the screenshot only:
                # once more then (the pause is a second; drawing takes a millisecond).
                for attempt in range(3):
                    captures = self.frozen_captures(role, shot)
                    mismatched = []
                    for name, _, _, factor, place in OUTPUTS:
                        width, height, rgb = captures[name]
                        if rgb != expected_output(shot, width, height, factor, place):
                            mismatched.append(name)
                    if not mismatched:
                        break
                self.assertEqual(mismatched, [], "these outputs do not show the screenshot's picture")

    def test_outputs_that_come_and_go_get_and_lose_their_picture(self):
        self.proc = self.sway.start("--wallpaper", "--pause", "0.2")
        wait_until(lambda: shows_a_picture(self.sway.capture("HEADLESS-1")), what="the first picture")
        self.sway.msg("create_output")
        self.sway.msg("output", "HEADLESS-3", "mode", "1920x1080")
        wait_until(lambda: shows_a_picture(self.sway.capture("HEADLESS-3")), what="a picture on the new output")
        width, height, rgb = self.sway.capture("HEADLESS-3")
        self.assertEqual((width, height), (1920, 1080))
        # At factor 2, centred: the black band above the picture and the picture's own rows.
        self.assertEqual(rgb[:60 * width * 3].count(0), 60 * width * 3)
        self.sway.msg("output", "HEADLESS-1", "disable")
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll())
        self.sway.msg("output", "HEADLESS-1", "enable")
        wait_until(lambda: shows_a_picture(self.sway.capture("HEADLESS-1")), what="the picture back on HEADLESS-1")
        self.assertTrue(shows_a_picture(self.sway.capture("HEADLESS-2")))
        self.proc.terminate()
        self.assertEqual(finish(self.proc), (-signal.SIGTERM, "", ""))

    @unittest.skipUnless(shutil.which("wtype") and shutil.which("weston-terminal"),
                         "needs wtype and weston-terminal")
    def test_overlay_above_a_window_ends_quietly_at_a_key_or_the_pointer(self):
        window = subprocess.Popen(user_prefix() + ["weston-terminal"], env=self.sway.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (window.kill(), window.wait()))
        def window_shown():
            width, height, rgb = self.sway.capture("HEADLESS-1")
            row = rgb[height // 2 * width * 3:(height // 2 + 1) * width * 3]
            return len(set(row[i:i + 3] for i in range(0, len(row), 3))) > 1

        wait_until(window_shown, what="the other client's window")
        for way in ("key", "pointer"):
            with self.subTest(way=way):
                shot = os.path.join(self.sway.folder, "overlay.png")
                self.proc = self.sway.start("--overlay", "--screenshot", shot)
                time.sleep(1.0)
                # Only the picture on black: the window is under it.
                os.kill(self.proc.pid, signal.SIGSTOP)
                width, height, rgb = self.sway.capture("HEADLESS-1")
                os.kill(self.proc.pid, signal.SIGCONT)
                self.assertEqual(rgb[:120 * width * 3].count(0), 120 * width * 3, "the window shows above")
                self.assertIsNone(self.proc.poll())
                if way == "key":
                    # A loaded machine may take the first key of wtype's new keyboard before the
                    # compositor has its keymap: type again until one arrives (any key ends it).
                    deadline = time.time() + 20
                    while self.proc.poll() is None and time.time() < deadline:
                        subprocess.run(user_prefix() + ["wtype", "q"], env=self.sway.env(), timeout=10)
                        try:
                            self.proc.wait(timeout=1)
                        except subprocess.TimeoutExpired:
                            pass
                else:
                    self.sway.msg("seat", "seat0", "cursor", "move", "40", "30")
                    try:
                        self.proc.wait(timeout=3)
                    except subprocess.TimeoutExpired:
                        # Headless, a seat has a pointer only while some input device gives one.
                        if "pointer" not in self.sway.msg("-t", "get_seats"):
                            self.skipTest("sway headless gives its seat no pointer to move")
                status, out, err = finish(self.proc)
                self.assertEqual((status, out, err), (0, "", ""))
                self.assertTrue(os.path.exists(shot))

    def test_sigterm_ends_either_role_within_200_ms(self):
        for role in ("--wallpaper", "--overlay"):
            with self.subTest(role=role):
                self.proc = self.sway.start(role, "--pause", "1")
                wait_until(lambda: shows_a_picture(self.sway.capture("HEADLESS-1")), what="the picture")
                time.sleep(0.3)
                sent = time.monotonic()
                self.proc.terminate()
                status, out, err = finish(self.proc)
                took = time.monotonic() - sent
                self.assertEqual((status, out, err), (-signal.SIGTERM, "", ""))
                self.assertLess(took, 0.2)

    def test_the_compositor_gone_ends_with_status_5_outputs_finished(self):
        shot = os.path.join(self.sway.folder, "last.png")
        gif = os.path.join(self.sway.folder, "run.gif")
        self.proc = self.sway.start("--wallpaper", "--screenshot", shot, "--record", gif)
        wait_until(lambda: shows_a_picture(self.sway.capture("HEADLESS-1")), what="the picture")
        self.sway.proc.kill()
        status, out, err = finish(self.proc)
        self.assertEqual(status, 5, err)
        self.assertEqual(out, "")
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn("Wayland compositor", err)
        self.assertEqual(read_png(shot)[:2], (640, 480))
        with open(gif, "rb") as f:
            self.assertTrue(f.read().endswith(b";"), "the recording is finished")

    def test_a_frame_limit_ends_without_closing_text_as_the_headless_run_does(self):
        shot = os.path.join(self.sway.folder, "layer.png")
        headless = os.path.join(self.sway.folder, "headless.png")
        args = ["--start-time", "12:00:00.00", "--frames", "300", "--size", "40"]
        self.proc = self.sway.start("--wallpaper", *args, "--screenshot", shot)
        self.assertEqual(finish(self.proc, timeout=30), (0, "", ""))
        subprocess.run(user_prefix() + [KORVELL, "--headless", *args, "--screenshot", headless],
                       stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=30)
        self.assertEqual(read_png(shot), read_png(headless))


@unittest.skipUnless(shutil.which("weston"), "needs weston")
class WithoutLayerShell(unittest.TestCase):
    def test_weston_says_what_is_missing_and_what_to_use(self):
        runtime = tempfile.mkdtemp(prefix="korvell-weston-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        env = {"PATH": os.environ.get("PATH", ""), "XDG_RUNTIME_DIR": runtime, "HOME": runtime}
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=korvell-test", "--idle-time=0"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (weston.terminate(), weston.wait()))
        wait_until(lambda: os.path.exists(os.path.join(runtime, "korvell-test")), what="weston")
        time.sleep(0.3)
        for role in ("--wallpaper", "--overlay"):
            with self.subTest(role=role):
                proc = subprocess.run([KORVELL, role], env=dict(env, WAYLAND_DISPLAY="korvell-test"),
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
                self.assertEqual((proc.returncode, proc.stdout), (3, ""))
                self.assertEqual(proc.stderr.count("\n"), 1, proc.stderr)
                for words in (role, "layer shell", "--fullscreen"):
                    self.assertIn(words, proc.stderr)


class CommandLine(unittest.TestCase):
    def test_the_layers_take_no_other_display(self):
        cases = [["--wallpaper", "--root"], ["--overlay", "--window-id", "0x400001"], ["--headless", "--wallpaper"],
                 ["--overlay", "--terminal"], ["--wallpaper", "--overlay"], ["--wallpaper", "--scale", "2"],
                 ["--overlay=1"]]
        for args in cases:
            with self.subTest(args=args):
                proc = subprocess.run([KORVELL, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=20)
                self.assertEqual((proc.returncode, proc.stdout), (2, ""))
                self.assertTrue(proc.stderr.startswith("korvell: "), proc.stderr)

    def test_no_compositor_is_one_line(self):
        env = {"PATH": os.environ.get("PATH", ""), "WAYLAND_DISPLAY": "korvell-no-such-compositor",
               "XDG_RUNTIME_DIR": tempfile.gettempdir()}
        proc = subprocess.run([KORVELL, "--wallpaper"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=20)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr.count("\n")), (3, "", 1), proc.stderr)
        self.assertIn("korvell-no-such-compositor", proc.stderr)


def staged_program(korvell):
    """The program with its modules where the test's user can reach them: a build in root's
    home (a fresh machine's /root/korvell) is not, and the modules are found beside it."""
    folder = tempfile.mkdtemp(prefix="korvell-wayland-program-")
    os.chmod(folder, 0o755)
    for path in [korvell] + glob.glob(os.path.join(os.path.dirname(korvell), "korvell-*.so")):
        shutil.copy(path, folder)
    return folder, os.path.join(folder, os.path.basename(korvell))


if __name__ == "__main__":
    KORVELL = os.path.abspath(sys.argv[1])
    staged = None
    if os.geteuid() == 0:
        staged, KORVELL = staged_program(KORVELL)
    try:
        result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
    finally:
        if staged:
            shutil.rmtree(staged, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
