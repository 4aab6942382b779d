#!/usr/bin/env python3
"""kitty graphics against sixel, in one run.

1. On a pseudo-terminal of this script's that answers at once (device attributes, cell size,
   CSI 5 n, kitty's query): the program at the default delay on the real clock, SECONDS each,
   --terminal=kitty and --terminal=sixel taking turns, REPEATS times; bytes written per second
   (what the pty carried) and CPU (the program's user + system time over wall time), medians.
   Goals: kitty's bytes/s and CPU no more than sixel's.
2. In real terminals under Xvfb at 1100 x 900 pixels: kitty (chosen by itself) and xterm -ti
   vt340 (sixel, chosen by itself), --pause 0, SECONDS each; pictures sent per second as the
   program counts them (each waits for the terminal's answer to the one before: shown). Goal:
   kitty's at least xterm's.

    python3 bench/terminal_methods.py [KORVELL] [SECONDS] [REPEATS]

With a fourth argument `blocks`, only the first part, with --terminal=blocks and
--terminal=sixel taking turns (which goes first alternates): CPU min / median / max. Goal:
blocks' no more than sixel's.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

STATS = re.compile(r"korvell: (\w+) \((\d+)x(\d+) cells of (\d+)x(\d+) pixels\), (\d+) frames, (\d+) pictures "
                   r"made in ([0-9.]+) ms each, (\d+) sent in ([0-9.]+) s \(([0-9.]+)/s")
ANSWERS = {
    b"\x1b[c": b"\x1b[?62;4c",
    b"\x1b[16t": b"\x1b[6;20;10t",
    b"\x1b[5n": b"\x1b[0n",
    b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\": b"\x1b_Gi=31;OK\x1b\\",
}


def on_pty(korvell, method, seconds):
    """(bytes/s, CPU share) of a run on an answering pseudo-terminal of 120 x 45 cells."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update({"TERM": "xterm-256color", "LC_ALL": "C.UTF-8"})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "KORVELL_STATS"):
            os.environ.pop(name, None)
        os.execv(korvell, [korvell, "--terminal=" + method])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 45, 120, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    out, looked, total = b"", 0, 0
    start = time.monotonic()
    counted_from, cpu_from = None, None

    def cpu():  # seconds on a processor, to the nanosecond
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9

    while time.monotonic() - start < seconds + 2:
        if counted_from is None and time.monotonic() - start > 2:
            counted_from, cpu_from, total = time.monotonic(), cpu(), 0  # after the start-up
        ready, _, _ = select.select([fd], [], [], 0.01)
        if not ready:
            continue
        try:
            data = os.read(fd, 1 << 20)
        except OSError:
            break
        total += len(data)
        out = out[-64:] + data
        for q, a in ANSWERS.items():
            at = out.find(q, 0)
            while at >= 0:
                os.write(fd, a)
                at = out.find(q, at + 1)
        out = out[-16:]
    wall = time.monotonic() - counted_from
    used = cpu() - cpu_from
    os.write(fd, b"q")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                if not os.read(fd, 1 << 20):
                    break
            except OSError:
                break
    os.waitpid(pid, 0)
    os.close(fd)
    return total / wall, used / wall


def in_terminal(korvell, terminal, seconds, display):
    """Pictures sent per second at --pause 0 in a real terminal of 1100 x 900 pixels."""
    scratch = tempfile.mkdtemp(prefix="korvell-bench-")
    errors = os.path.join(scratch, "errors")
    env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "COLORTERM", "WAYLAND_DISPLAY")}
    env.update({"DISPLAY": display, "LC_ALL": "C.UTF-8", "LIBGL_ALWAYS_SOFTWARE": "1", "HOME": scratch,
                "XDG_CONFIG_HOME": scratch, "XDG_CACHE_HOME": scratch, "XDG_RUNTIME_DIR": scratch})
    program = 'DISPLAY= KORVELL_STATS=1 timeout --foreground -s TERM %d "%s" --terminal --pause 0 2>"%s"' % (
        seconds, korvell, errors)
    if terminal == "kitty":
        command = ["kitty", "--config", "NONE", "-o", "initial_window_width=1100", "-o", "initial_window_height=900",
                   "-o", "remember_window_size=no", "sh", "-c", program]
    else:
        # 6 x 13 cells and a 2-pixel border: 183 x 69 cells are 1102 x 901.
        command = ["xterm", "-ti", "vt340", "-geometry", "183x69", "-e", "sh", "-c", "TERM=xterm " + program]
    p = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The run ends by itself (timeout); its line is the last thing it writes.
    deadline = time.monotonic() + seconds + 60
    text = ""
    while time.monotonic() < deadline and " frames/s" not in text:
        time.sleep(0.2)
        if os.path.exists(errors):
            with open(errors) as f:
                text = f.read()
    p.kill()
    p.wait()
    shutil.rmtree(scratch, ignore_errors=True)
    m = STATS.search(text)
    if not m:
        raise RuntimeError("no stats from %s: %r" % (terminal, text))
    chosen = re.search(r"korvell: \w+ chosen: .*", text).group(0)
    return m.group(1), float(m.group(11)), float(m.group(8)), chosen


def blocks_against_sixel(korvell, seconds, repeats):
    runs = {"blocks": [], "sixel": []}
    for i in range(repeats):
        for method in (("blocks", "sixel") if i % 2 == 0 else ("sixel", "blocks")):
            runs[method].append(on_pty(korvell, method, seconds))
    median = {}
    for m, v in runs.items():
        cpu = sorted(100 * c for _, c in v)
        median[m] = statistics.median(cpu)
        print(f"{m:6} on a pty, default delay: CPU {cpu[0]:.3f} / {median[m]:.3f} / {cpu[-1]:.3f} % "
              f"(min / median / max of {len(cpu)}), {statistics.median(r for r, _ in v):,.0f} bytes/s")
    ratio = median["blocks"] / median["sixel"]
    print(f"CPU blocks/sixel: {ratio:.2f} (goal <= 1: {'met' if ratio <= 1 else 'NOT met'})")


def main():
    korvell = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/korvell")
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    if len(sys.argv) > 4 and sys.argv[4] == "blocks":
        return blocks_against_sixel(korvell, seconds, repeats)
    only_terminals = len(sys.argv) > 4 and sys.argv[4] == "terminals"
    runs = {"kitty": [], "sixel": []}
    if only_terminals:
        repeats_on_pty, repeats = repeats, 0
    for _ in range(repeats):
        for method in runs:
            runs[method].append(on_pty(korvell, method, seconds))
    if only_terminals:
        repeats = repeats_on_pty
    med = {} if only_terminals else {m: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v)) for m, v in runs.items()}
    for m, (rate, cpu) in med.items():  # noqa: B007
        print(f"{m:6} on a pty, default delay: {rate:10,.0f} bytes/s, CPU {100 * cpu:.2f} % "
              f"(runs: {', '.join(f'{r:,.0f} B/s {100 * c:.2f} %' for r, c in runs[m])})")
    if med:
        print(f"bytes/s kitty/sixel: {med['kitty'][0] / med['sixel'][0]:.2f} (goal <= 1: "
              f"{'met' if med['kitty'][0] <= med['sixel'][0] else 'NOT met'}); CPU kitty/sixel: "
              f"{med['kitty'][1] / med['sixel'][1]:.2f} (goal <= 1: "
              f"{'met' if med['kitty'][1] <= med['sixel'][1] else 'NOT met'})")

    import window_end_to_end as w  # noqa: E402
    if not (shutil.which("kitty") and shutil.which("xterm") and shutil.which("Xvfb")):
        print("kitty, xterm or Xvfb missing: the real terminals are left out")
        return
    xvfb, display = w.start_xvfb(1280, 1024)
    try:
        shown = {"kitty": [], "xterm": []}
        for _ in range(repeats):
            for terminal in shown:
                shown[terminal].append(in_terminal(korvell, terminal, seconds, display))
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    rate = {}
    for terminal, results in shown.items():
        rate[terminal] = statistics.median(r[1] for r in results)
        print(f"{terminal:6} at 1100 x 900, --pause 0: {rate[terminal]:.1f} pictures/s shown "
              f"({results[0][2]:.1f} ms a picture; runs: {', '.join(f'{r[1]:.1f}' for r in results)})\n  {results[0][3]}")
    print(f"kitty/xterm: {rate['kitty'] / rate['xterm']:.2f} (goal >= 1: "
          f"{'met' if rate['kitty'] >= rate['xterm'] else 'NOT met'})")


if __name__ == "__main__":
    main()
