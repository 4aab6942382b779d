#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/ (the inputs as
each target's header comment lays them out)."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def i16(v): return struct.pack('<h', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def f64(v): return struct.pack('<d', v)
def i32(v): return struct.pack('<i', v)


def ref(code, handle): return bytes([code, handle & 0xFF, handle >> 8])


# terminal answers: the terminal's size, then the answer in pieces
def answers(columns, rows, *pieces):
    return u16(columns) + u16(rows) + b''.join(bytes([len(p)]) + p for p in pieces)


# recorder steps
def rect(x, y, w, h, colour): return bytes([0]) + u16(x) + u16(y) + bytes([w, h, colour])
def palette(i, r, g, b): return bytes([1, i, r, g, b])
def step(hundredths): return bytes([2]) + u16(hundredths)
def far(times): return bytes([3, times])
def show(): return bytes([4])
def gif(*steps): return b''.join(steps)



def turtle(commands, cursor=(320, 240), scale=0, fractions=(128, 128), colour=15, flags=0, angle=0,
           integer=7, single=2.5, double=-3.5, a=b'', b=b'', c=b''):
    return (i16(cursor[0]) + i16(cursor[1]) + bytes([scale, fractions[0], fractions[1], colour, flags]) +
            i16(angle) + i16(integer) + f32(single) + f64(double) + bytes([len(a)]) + a + bytes([len(b)]) + b +
            bytes([len(c)]) + c + commands)


def number_format(value, picture, flags=1, row=0, column=0, field=(3, 0, 0), keep=7, raw=None):
    v = u32(raw) if raw is not None else f32(value)
    return bytes([flags, row, column]) + v + bytes([field[0], field[1], field[2], keep & 0xFF]) + picture


# text output operations
def locate(*args):
    mask, body = 0, b''
    for i, a in enumerate(args):
        if a is not None:
            mask |= 1 << i
            body += i32(a)
    return bytes([0, mask]) + body


def print_text(t, ending=0): return bytes([1, ending, len(t)]) + t
def out_char(c): return bytes([2, c])
def clear(): return bytes([3])
def mode(m): return bytes([4, 1]) + i32(m)
def long_print(count64, byte, ending=0): return bytes([5, ending, count64, byte])


# drawing numbers and colours
def n(v): return bytes([1]) + i16(v)
def half(v): return bytes([2]) + i16(v)
def awkward(i): return bytes([3, i])
def raw(v): return bytes([0]) + f32(v)
def col(c): return bytes([(c + 3) << 1]) if -3 <= c <= 124 else bytes([1]) + i16(c)


def plot(x, y, c): return bytes([0]) + x + y + col(c)
def line(x, y, c, style=-1): return bytes([1]) + x + y + col(c) + i16(style)
def box(x1, y1, x2, y2, c): return bytes([2]) + x1 + y1 + x2 + y2 + col(c)
def circle(x, y, r, c): return bytes([3]) + x + y + r + col(c)
def disc(x, y, r, c): return bytes([12]) + x + y + r + col(c)  # the circle's operation, odd ninth
def fill(x, y, c, border=None):
    return bytes([4]) + x + y + col(c) + (bytes([0]) if border is None else bytes([1]) + col(border))
def fill_cap(x, y, c, cap): return bytes([5]) + x + y + col(c) + bytes([0, cap])
def line_op(start, x, y, c, kind, style=-1):
    s = bytes([1]) + start[0] + start[1] if start else bytes([0]) + n(0) + n(0)
    return bytes([6]) + s + x + y + col(c) + bytes([0, kind % 256]) + i16(style)
def segment(a, b, c): return bytes([7]) + i16(a[0]) + i16(a[1]) + i16(b[0]) + i16(b[1]) + col(c)
def switch(): return bytes([8, 0])


def program(start, keys, frames=3999, console=False):
    return u32(start) + u16(frames) + bytes([1 if console else 0]) + keys


def hms(h, m, s, c=0): return ((h * 60 + m) * 60 + s) * 100 + c


def chunk(data, more=True, room=64): return bytes([len(data), (room << 1) | (1 if more else 0)]) + data


corpus = {
    'turtle': [
        turtle(b'X' + ref(3, 0), cursor=(100, 88), a=b'C 5f 24l 48'),
        turtle(b'U10R10D10L10E5F5G5H5', scale=8, flags=1, angle=45),
        turtle(b'F=' + ref(2, 1) + b';R=' + ref(4, 2) + b';D=' + ref(8, 3) + b';X' + ref(3, 4),
               b=b'M+10,-5 BU5 NR7 P3,15 M100,100'),
        turtle(b'X' + ref(3, 0), a=b'F1X' + ref(3, 0)),
        turtle(b'F32767R999L9999 C16 TA-90 H300', cursor=(32000, -32000), flags=2, angle=3),
        turtle(b'S255A1F100X' + ref(3, 6) + b'X' + ref(3, 5), c=b'TA360G20;E;;'),
        turtle(b'X' + ref(9, 0)), turtle(b'X' + ref(2, 1)), turtle(b'X' + ref(3, 0xFFFF)), turtle(b'C'),
        turtle(b'F123456'), turtle(b'M10'), turtle(b'=' + ref(3, 0)), turtle(b'U+-'), turtle(b'F', flags=4),
    ],
    'number_format': [
        number_format(24, b'###'), number_format(0.1, b'#.##', field=(1, 1, 2)),
        number_format(999.5, b'###', row=29, column=75), number_format(-0.05, b'#.##'),
        number_format(86459.3, b'###', column=79), number_format(0, b'', raw=0x7FC00000),
        number_format(0, b'###', raw=0xFF800000), number_format(12345678, b'ab##.#cd', flags=3, keep=0),
        number_format(0, b'.##', raw=1), number_format(-3.4028235e38, b'#.#^^^^', field=(24, 1, 0)),
        number_format(0.125, b'xyz', flags=0, row=24, column=80, keep=-5),
        number_format(100, b'#' * 30, flags=4, field=(1, 1, 23), keep=16),
        number_format(1e-8, b'+#.###', flags=5, field=(0, 1, 9)),
    ],
    'text_output': [
        bytes([1]) + locate(30, 76) + print_text(b'   ') + locate(1, 1) + print_text(b' 24 '),
        bytes([0]) + b''.join(print_text(t, 1) for t in [b'KORVELL  version 1.1', b'', b'    Any other key to end']),
        bytes([1]) + locate(5, 10, 1, 3, 7) + locate(31, 1) + locate(None, 81) + locate(None, None, None, None, 4),
        bytes([1]) + locate(29, 1) + long_print(1, 65, 1) + print_text(b'x' * 81, 2),
        bytes([0]) + print_text(b'\t\x07\x0b\x0c\x1c\x1d\x1e\x1f\r\n\x00\xdb', 2) + out_char(13) + out_char(9),
        bytes([1]) + mode(0) + locate(25, 1) + print_text(b'a' * 79, 1) + mode(12) + mode(13) + clear(),
        bytes([1]) + locate(30, 78) + print_text(b'abcd') + locate(-1) + locate(256, 2) + locate(0x7FFFFFFF),
    ],
    'drawing': [
        circle(n(250), n(250), n(25), 0) + circle(n(250), n(250), n(24), 5) + fill(n(250), n(250), 5),
        line(n(700), n(240), 3) + line(n(-10), n(-10), 4, 0x5555) + box(n(600), n(470), n(700), n(500), 9),
        circle(n(320), n(240), awkward(11), 2) + circle(n(5), n(240), awkward(4), 1) + plot(awkward(0), n(1), 1) +
        line(awkward(2), n(3), 2) + circle(n(100), n(100), raw(1e30), 7),
        fill_cap(n(10), n(10), 5, 2) + fill(n(320), n(240), 3, 8) + fill(half(100), n(100), -1),
        line_op((n(10), n(10)), n(100), n(50), 6, 1) + line_op(None, n(1), n(2), 7, 5) +
        line_op((n(-30000), n(20)), n(30000), n(400), 12, 2),
        segment((-32768, -32768), (32767, 32767), 14) + segment((-5000, 240), (5000, 241), 15) +
        plot(n(639), n(479), 16) + plot(n(-1), n(0), 256),
        switch() + plot(n(1), n(1), 1) + fill(n(1), n(1), 1) + switch() + box(awkward(13), awkward(14), n(0), n(0), -2),
        circle(n(320), n(240), awkward(7), 300) + circle(n(320), n(240), n(3), -2) + fill(n(320), n(240), 4, 20),
        disc(n(250), n(250), n(24), 5) + disc(n(270), n(262), n(24), 5) + circle(n(300), n(250), n(10), 7) +
        disc(n(300), n(250), n(30), 7) + disc(n(10), n(240), n(24), 3) + disc(n(320), n(240), n(239), 9) +
        disc(n(320), n(240), half(3), -1) + disc(n(320), n(240), awkward(4), 2),
    ],
    'program': [
        program(hms(12, 0, 0), b'+-LSIDNq'),
        program(hms(23, 59, 0), b'N' * 20 + b'I' * 90 + b'D' * 120 + b'\x1b'),
        program(hms(8, 30, 0), b'L' * 14 + b'NS' + b'n' * 30 + b's' * 30),
        program(hms(0, 0, 0, 1), b'-' * 20 + b'+' * 25 + b'Q'),
        program(hms(16, 45, 30), b''),
        program(hms(23, 59, 59, 99), b'++' + b'ISID' * 200 + b' ', frames=3000),
        program(0xFFFFFFFF, b'+\xfe\x00\x03i', frames=10),
        program(hms(9, 0, 0), b'+\x4e' + b'-\x4a' + b'l\x26' + b'\x00\x00' + b'\x00\x01' + b'\xe0\x00' +
                b'\xfd\x00' + b'i\x17' + b'\x00\x48', frames=200, console=True),
        program(hms(13, 0, 0), b'++' + b'\x00\x00' * 10, frames=2000, console=True),
    ],
    'options': [
        b'--headless\0--start-time\x0023:59:00\0--frames=10',
        b'--frames\x00100\0--scale\x003\0--fullscreen',
        b'--start-time=12:00:00.50\0--headless', b'--window-id\x000x1234\0--root', b'-window-id\x0042',
        b'--screenshot\x00/tmp/korvell-fuzz.png', b'--screenshot-dir\x00/tmp', b'-root\0-h', b'--bogus',
        b'--help=1\0--version', b'--start-time\x0024:00:00', b'--scale\x0017', b'--frames',
    ],
    'terminal_keys': [
        chunk(b'\x1b[A\x1b[B\x1b[C\x1b[D+-lq'),
        chunk(b'\x1b[', True) + chunk(b'1;5A', True) + chunk(b'\x1b', False),
        chunk(b'\xc3\xa4\xe2\x95\x94\xe2\x82\xac\x80', room=2) + chunk(b'', False),
        chunk(b'\x1b[[A\x1bOP\x1bOp\x1b[2$\x1bq\x1b[15;3~\x1b[Z\x1bOM'),
        chunk(b'abcdefghijklmnop', True, room=1) + chunk(b'\x1b[1;2;3;4;5;6;7;8;9;0;', True) + chunk(b'x', True),
        chunk(b'\x00\x08\x7f\t\r\n\x03\x1b\x1b[', False, room=3),
    ],
    'terminal_answers': [
        answers(80, 24, b'\x1b[4;480;640t\x1b[6;20;10t\x1b[?62;4;22c'),
        answers(160, 61, b'\x1b[?1;2c', b'\x1b[0n\x1b[0n'),
        answers(65535, 65535, b'\x1b[6;999999;999999t\x1b[?64;4c'),
        answers(1, 1, b'\x1b[4;', b'1;1t\x1b[6;1;1t\x1b[?4c'),
        answers(200, 2, b'\x1b[6;16;8t\x1b[?4c', b'junk\x1b[?\x1b[1;2;3;4;5;6;7;8;9;10c'),
        answers(0, 0, b'\x1b[4;99999999999;2t\x1b[6;0;5t'),
    ],
    'gif_record': [
        gif(rect(0, 0, 255, 255, 9), show(), step(5), rect(100, 100, 10, 10, 3), show(), step(1), show()),
        gif(palette(0, 63, 0, 0), show(), step(200), palette(0, 0, 0, 0), show(), far(3), show()),
        gif(show(), show(), step(0), rect(639, 479, 255, 255, 15), step(65535), show()),
        gif(*[rect(i * 37, i * 23, 40, 30, i) + step(i % 3) + show() for i in range(30)]),
        gif(),
    ],
}


def main():
    for target, seeds in corpus.items():
        d = os.path.join(here, 'corpus', target)
        os.makedirs(d, exist_ok=True)
        for name in os.listdir(d):
            os.remove(os.path.join(d, name))
        for i, seed in enumerate(seeds):
            with open(os.path.join(d, 'seed-%02d' % i), 'wb') as f:
                f.write(seed)
    return 0


if __name__ == '__main__':
    sys.exit(main())
