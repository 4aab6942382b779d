#!/usr/bin/env python3
"""A tmux capture (capture-pane -p -e) of block characters as a PNG, one cell at a time.

usage: ansi_to_png.py CAPTURE.txt OUT.png [CELL_WIDTH CELL_HEIGHT]

Cells are drawn CELL_WIDTH x CELL_HEIGHT pixels (default 4 x 8, the 1:2 of a terminal
font). The sixteen ANSI colours are the VGA ones, as a Linux console shows them. Only
the characters a block picture uses are drawn: space, full, halves, eighths, quadrants
and sextants, and the program's text among them (digits and the point in a 3 x 5 font of
this script's own, in the middle of the cell; other printable characters as a bar); any
other character is an error.
"""
import re
import struct
import sys
import zlib

# ANSI colour n as RGB: the VGA palette, in ANSI order (red and blue swapped against VGA).
VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]
ANSI = [VGA[i] for i in (0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15)]


def colour_256(n):
    if n < 16:
        return ANSI[n]
    if n < 232:
        n -= 16
        level = lambda v: 0 if v == 0 else 55 + 40 * v  # noqa: E731
        return (level(n // 36), level(n // 6 % 6), level(n % 6))
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


# Digits and the point, 3 x 5, rows top first.
SMALL_FONT = {"0": ["xxx", "x.x", "x.x", "x.x", "xxx"], "1": [".x.", "xx.", ".x.", ".x.", "xxx"],
              "2": ["xxx", "..x", "xxx", "x..", "xxx"], "3": ["xxx", "..x", ".xx", "..x", "xxx"],
              "4": ["x.x", "x.x", "xxx", "..x", "..x"], "5": ["xxx", "x..", "xxx", "..x", "xxx"],
              "6": ["xxx", "x..", "xxx", "x.x", "xxx"], "7": ["xxx", "..x", ".x.", ".x.", ".x."],
              "8": ["xxx", "x.x", "xxx", "x.x", "xxx"], "9": ["xxx", "x.x", "xxx", "..x", "xxx"],
              ".": ["...", "...", "...", "...", ".x."]}


def coverage(ch):
    """The part of a cell a character covers, as a function (fx, fy) -> bool on 0..1."""
    c = ord(ch)
    quads = {0x2596: "..x.", 0x2597: "...x", 0x2598: "x...", 0x2599: "x.xx", 0x259A: "x..x", 0x259B: "xxx.",
             0x259C: "xx.x", 0x259D: ".x..", 0x259E: ".xx.", 0x259F: ".xxx"}
    if ch == " ":
        return lambda fx, fy: False
    if c == 0x2588:
        return lambda fx, fy: True
    if c == 0x2580:
        return lambda fx, fy: fy < 0.5
    if 0x2581 <= c <= 0x2587:  # lower eighths
        return lambda fx, fy, k=c - 0x2580: fy >= 1 - k / 8
    if 0x2589 <= c <= 0x258F:  # left eighths
        return lambda fx, fy, k=0x2590 - c: fx < k / 8
    if c == 0x2590:
        return lambda fx, fy: fx >= 0.5
    if c == 0x2594:
        return lambda fx, fy: fy < 1 / 8
    if c == 0x2595:
        return lambda fx, fy: fx >= 7 / 8
    if c in quads:
        return lambda fx, fy, q=quads[c]: q[(fy >= 0.5) * 2 + (fx >= 0.5)] == "x"
    if 0x1FB00 <= c <= 0x1FB3B:  # sextants: the 2x3 patterns without empty, full and the two halves
        n = c - 0x1FB00 + 1
        n += n >= 21  # the left half (21) is U+258C
        n += n >= 42  # the right half (42) is U+2590
        return lambda fx, fy, n=n: bool(n >> (min(int(fy * 3), 2) * 2 + (fx >= 0.5)) & 1)
    if 0x21 <= c <= 0x7E:  # text: a small glyph, 3 x 5 of the cell's middle
        glyph = SMALL_FONT.get(ch, ["...", "xxx", "xxx", "xxx", "..."])

        def covered(fx, fy, glyph=glyph):
            gx, gy = int((fx - 1 / 8) * 4), int((fy - 1.5 / 8) * 8)
            return 0 <= gx < 3 and 0 <= gy < 5 and glyph[gy][gx] == "x"
        return covered
    raise ValueError("not a block character: U+%04X" % c)


def parse(text):
    """Rows of cells (character, foreground RGB, background RGB)."""
    fg, bg = ANSI[7], ANSI[0]
    rows = []
    for line in text.split("\n"):
        row = []
        for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
            if m.group(2) is not None:
                row.append((m.group(2), fg, bg))
                continue
            p = [int(x) if x else 0 for x in m.group(1).split(";")]
            i = 0
            while i < len(p):
                v = p[i]
                if v == 0:
                    fg, bg = ANSI[7], ANSI[0]
                elif 30 <= v <= 37:
                    fg = ANSI[v - 30]
                elif 90 <= v <= 97:
                    fg = ANSI[v - 90 + 8]
                elif 40 <= v <= 47:
                    bg = ANSI[v - 40]
                elif 100 <= v <= 107:
                    bg = ANSI[v - 100 + 8]
                elif v == 39:
                    fg = ANSI[7]
                elif v == 49:
                    bg = ANSI[0]
                elif v in (38, 48) and i + 1 < len(p):
                    if p[i + 1] == 5:
                        rgb, i = colour_256(p[i + 2]), i + 2
                    else:
                        rgb, i = tuple(p[i + 2:i + 5]), i + 4
                    if v == 38:
                        fg = rgb
                    else:
                        bg = rgb
                i += 1
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def write_png(path, width, height, rgb_rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rgb_rows)
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(  # noqa: E731
        ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    capture, out = sys.argv[1], sys.argv[2]
    cw, ch = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (4, 8)
    rows = parse(open(capture, encoding="utf-8").read())
    columns = max(len(r) for r in rows)
    width, height = columns * cw, len(rows) * ch
    pixels = [bytearray(3 * width) for _ in range(height)]
    for y, row in enumerate(rows):
        for x, (char, fg, bg) in enumerate(row):
            covered = coverage(char)
            for py in range(ch):
                line = pixels[y * ch + py]
                for px in range(cw):
                    colour = fg if covered((px + 0.5) / cw, (py + 0.5) / ch) else bg
                    line[3 * (x * cw + px):3 * (x * cw + px) + 3] = bytes(colour)
    write_png(out, width, height, pixels)


if __name__ == "__main__":
    main()
