#include "gfx/region_fill.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/failure.h"
#include "gfx/byte_runs.h"
#include "gfx/lines.h"

namespace {

// Pixels of row y, columns x0..x0+n-1, have been painted; the row beside them in
// direction dir (-1 up, +1 down) is still to be examined.
struct Span {
    int16_t x0;
    int16_t y;
    int16_t n;
    int8_t dir;
};

// A queued span in 32 bits (x0 and n in ten bits each, y in nine, dir in one): the queue of
// a busy picture is written and read back some hundred thousand times a fill, and half the
// bytes are half the traffic.
static_assert(frame_width <= 1024 && frame_height <= 512);
inline uint32_t pack(int x0, int y, int n, int dir) {
    return uint32_t(x0) | uint32_t(n) << 10 | uint32_t(y) << 20 | uint32_t(dir > 0) << 29;
}
inline Span unpack(uint32_t v) {
    return Span{int16_t(v & 1023), int16_t(v >> 20 & 511), int16_t(v >> 10 & 1023), int8_t(v >> 29 ? 1 : -1)};
}

// Enough slots that no picture on the screen can fill the queue.
//
// Call every span a root except a right overhang, the one push that paints nothing. A span
// pushes at most one right overhang, and only while it is being processed, i.e. after it
// left the queue; so a root and the overhangs descending from it form a chain with at most
// one member queued at any time, and the queue never holds more spans than there are roots.
//  - B = F: painted pixels become border, so no pixel is painted twice. Each queued root
//    comes with pixels painted for it: the seed's down span with the seed run, a left
//    overhang and the span beside it with at least 2 + 1 pixels, any other span with its
//    run. At most one queued root per pixel of the window.
//  - B != F: border pixels never change, so the runs are fixed; the first visit to a run
//    paints it whole, after which it is all F and is never changed again. Each run yields at
//    most two queued roots, and a row of 640 pixels holds at most 320 runs.
// Either way at most 640 * 480 queued roots, plus the seed's up span, processed at once.
constexpr size_t max_fill_spans = size_t(frame_width) * frame_height + 2;

// A fixed ring; nothing is allocated while the fill runs. It holds at most `capacity` spans
// in a ring of a power of two slots (at least that many), so that a slot is found by a mask
// instead of a compare and a correction at every push and take.
struct SpanQueue {
    uint32_t* slots;
    size_t capacity;
    size_t mask;  // ring slots - 1
    size_t head;
    size_t count;
};

struct FillState {
    ScreenState& screen;
    const uint8_t* pixels;
    int x_min, x_max, y_min, y_max;
    uint8_t fill;    // F
    uint8_t border;  // B
    SpanQueue queue;
    Rect painted;
};

struct Run {
    int a, b;
    bool changed;
};

[[gnu::noinline]] [[noreturn]] void queue_full(ScreenState& screen, Rect painted) {
    unite(screen.frame.dirty, painted);  // what was painted before the failure
    fail(OutOfMemory);
}

[[gnu::always_inline]] inline void push(FillState& f, int x0, int y, int n, int dir) {
    SpanQueue& q = f.queue;
    if (q.count == q.capacity) [[unlikely]]
        queue_full(f.screen, f.painted);
    q.slots[(q.head + q.count) & q.mask] = pack(x0, y, n, dir);
    ++q.count;
}

Span take(FillState& f) {
    SpanQueue& q = f.queue;
    const Span s = unpack(q.slots[q.head]);
    q.head = (q.head + 1) & q.mask;
    --q.count;
    return s;
}

constexpr size_t frame_bytes = size_t(frame_width) * frame_height;
using byte_runs::ones;
using byte_runs::zero_bytes;
static_assert(std::endian::native == std::endian::little, "byte k of a word is the pixel at offset k");

inline const uint8_t* row(const FillState& f, int y) { return f.pixels + y * frame_width; }

// Pixels i..i+7 of the frame as one word. Near either end of the frame the bytes beyond it
// read as zero; every caller masks them off.
[[gnu::noinline]] uint64_t load8_at_frame_end(const uint8_t* frame, ptrdiff_t i) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k)
        if (i + k >= 0 && size_t(i + k) < frame_bytes) w |= uint64_t(frame[i + k]) << (8 * k);
    return w;
}
[[gnu::always_inline]] inline uint64_t load8(const uint8_t* frame, ptrdiff_t i) {
    if (i < 0 || size_t(i) + 8 > frame_bytes) [[unlikely]]
        return load8_at_frame_end(frame, i);
    uint64_t w;
    std::memcpy(&w, frame + i, 8);
    return w;
}

// The bytes k < m (m in 1..7) of a word.
inline uint64_t low_bytes(size_t m) { return (uint64_t(1) << (8 * m)) - 1; }

// Most runs of a busy picture are one to three pixels with a pixel or two of outline
// between them: a word of eight pixels compared at once finds their ends without a branch
// per pixel, which is what the busy picture pays for.

// The words after the first, for a long stretch of outline.
[[gnu::noinline]] size_t skip_equal_long(const FillState& f, const uint8_t* p, size_t n, uint8_t v) {
    const ptrdiff_t at = p - f.pixels;
    for (size_t i = 8; i < n; i += 8) {
        uint64_t w = load8(f.pixels, at + ptrdiff_t(i)) ^ (ones * v);
        if (n - i < 8) w &= low_bytes(n - i);
        if (w != 0) return i + size_t(std::countr_zero(w) >> 3);
    }
    return n;
}
// Offset of the first of p[0..n) other than v, or n.
[[gnu::always_inline]] inline size_t skip_equal(const FillState& f, const uint8_t* p, size_t n, uint8_t v) {
    uint64_t w = load8(f.pixels, p - f.pixels) ^ (ones * v);
    if (n < 8) w &= low_bytes(n);
    if (w != 0) return size_t(std::countr_zero(w) >> 3);
    if (n <= 8) return n;
    return skip_equal_long(f, p, n, v);
}
// Offset of the first of p[0..n) equal to v, or n. Used near a row's end (n < 16), a word
// at a time: a call to memchr costs more than the two words.
[[gnu::always_inline]] inline size_t find_equal(const FillState& f, const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; i += 8) {
        uint64_t z = zero_bytes(load8(f.pixels, p + i - f.pixels) ^ (ones * v));
        if (n - i < 8) z &= low_bytes(n - i);
        if (z != 0) return i + size_t(std::countr_zero(z) >> 3);
    }
    return n;
}

// Paint a..b unless every pixel there already has the fill colour. With B = F a run holds
// no F pixel at all, so it is always painted. The changed rectangle is the fill's own,
// marked once at the end. A short run is merged into the word around it.
template <bool same>
[[gnu::always_inline]] inline bool paint(FillState& f, int y, int a, int b) {
    const size_t n = size_t(b - a + 1);
    uint8_t* p = f.screen.frame.pixels + y * frame_width + a;
    if (!same && skip_equal(f, p, n, f.fill) == n) return false;
    const size_t at = size_t(y * frame_width + a);
    if (n < 8 && at + 8 <= frame_bytes) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t m = low_bytes(n);
        w = (w & ~m) | (ones * f.fill & m);
        std::memcpy(p, &w, 8);
    } else if (n <= 8) {
        for (size_t i = 0; i < n; ++i) p[i] = f.fill;
    } else {
        byte_runs::fill(p, n, f.fill);  // inline up to a few hundred pixels
    }
    unite(f.painted, a, y, b, y);
    return true;
}

// The next run in row y at or after x0, looking at no more than k starting columns.
template <bool same>
[[gnu::always_inline]] inline bool scan_right(FillState& f, int y, int x0, int k, Run& run) {
    const uint8_t* r = row(f, y);
    const size_t n = size_t(k < f.x_max - x0 + 1 ? k : f.x_max - x0 + 1);
    const size_t skipped = skip_equal(f, r + x0, n, f.border);
    if (skipped == n) return false;
    const int a = x0 + int(skipped);
    const size_t rest = size_t(f.x_max - a);  // columns after a
    if (rest >= 16) {
        // A run that does not end within its first word is most likely long (the empty
        // screen's are whole rows, the discs' some tens of pixels): found and painted in
        // one pass.
        const uint64_t z = zero_bytes(load8(f.pixels, (r - f.pixels) + a + 1) ^ (ones * f.border));
        if (z == 0) {
            uint8_t* p = f.screen.frame.pixels + (r - f.pixels) + a;
            bool unchanged = !same;
            const int b = a + int(byte_runs::paint_to_border<!same>(p, rest + 1, f.border, f.fill, unchanged)) - 1;
            if (!unchanged) unite(f.painted, a, y, b, y);
            run = Run{a, b, !unchanged};
            return true;
        }
        const int b = a + (std::countr_zero(z) >> 3);
        run = Run{a, b, paint<same>(f, y, a, b)};
        return true;
    }
    const int b = a + int(find_equal(f, r + a + 1, rest, f.border));
    run = Run{a, b, paint<same>(f, y, a, b)};
    return true;
}

// Extend a run leftwards from its first column a: c becomes its new first column, a - c
// the columns gained. True when they were painted. Eight columns at a time, from the
// word that ends at column a - 1.
template <bool same>
[[gnu::always_inline]] inline bool scan_left(FillState& f, int y, int a, int& c) {
    const uint8_t* r = row(f, y);
    c = a;
    if (a == f.x_min || r[a - 1] == f.border) return false;
    const uint64_t splat = ones * f.border;
    int end = a - 1;  // r[end] is not border; look below it
    for (;;) {
        if (end == f.x_min) {
            c = end;
            break;
        }
        const int lowest = end - 8;  // the word covers columns lowest..end-1
        uint64_t z = zero_bytes(load8(f.pixels, (r - f.pixels) + lowest) ^ splat);
        if (lowest < f.x_min) z &= ~low_bytes(size_t(f.x_min - lowest));
        if (z != 0) {
            c = lowest + (63 - std::countl_zero(z)) / 8 + 1;
            break;
        }
        end = lowest < f.x_min ? f.x_min : lowest;
    }
    return paint<same>(f, y, c, a - 1);
}

template <bool same>
[[gnu::always_inline]] inline void process_span(FillState& f, Span s) {
    const int y = s.y + s.dir;
    if (y < f.y_min || y > f.y_max) return;
    const int q = s.x0 + s.n - 1;
    Run run;
    uint8_t* p = f.screen.frame.pixels + y * frame_width + s.x0;
    if (s.x0 == f.x_min && q == f.x_max && s.n > 16 && *p != f.border) {
        // A span across the whole window (the rows of an open screen): its next row's first run
        // starts at the window's edge, so there is nothing to search before it and nothing to
        // its left. The same run, paint and push as the general step below finds for it.
        bool unchanged = !same;
        const int b = s.x0 + int(byte_runs::paint_to_border<!same>(p, size_t(s.n), f.border, f.fill, unchanged)) - 1;
        if (!unchanged) {
            unite(f.painted, s.x0, y, b, y);
            push(f, s.x0, y, b - s.x0 + 1, s.dir);
        }
        run = Run{s.x0, b, !unchanged};
    } else {
        if (!scan_right<same>(f, y, s.x0, s.n, run)) return;
        int c;
        const bool changed_left = scan_left<same>(f, y, run.a, c);
        const int length = run.a - c;
        if (changed_left && length > 1) push(f, c, y, length, -s.dir);
        if (changed_left || run.changed) push(f, c, y, run.b - c + 1, s.dir);
    }
    for (;;) {
        if (run.b == q) return;
        if (run.b > q) {
            const int overhang = run.b - q;
            if (overhang >= 2) push(f, q + 2, y, overhang - 1, -s.dir);
            return;
        }
        if (!scan_right<same>(f, y, run.b + 1, q - run.b, run)) return;
        if (run.changed) push(f, run.a, y, run.b - run.a + 1, s.dir);
    }
}

// The fill keeps its state in a local record that no pixel pointer can reach, so that the
// compiler keeps it in registers across the stores into the frame; it is built here from its
// parts (a record built by the caller and copied in would be read back before its stores
// had landed).
template <bool same>
[[gnu::noinline]] Rect run_fill(ScreenState& screen, SpanQueue queue, uint8_t border, DevicePoint p) {
    const ClipWindow& w = screen.clip_window;
    FillState f{screen,  screen.frame.pixels,   w.x_min, w.x_max, w.y_min,
                w.y_max, screen.drawing_colour, border,  queue,   Rect{}};
    Run seed;
    if (!scan_right<same>(f, p.y, p.x, 1, seed)) return f.painted;
    int c;
    scan_left<same>(f, p.y, seed.a, c);
    const int n = seed.b - c + 1;
    push(f, c, p.y, n, +1);
    // The seed's up span first, without queueing it; then the queue, oldest first. One call
    // site keeps the span step's code once.
    Span s{int16_t(c), p.y, int16_t(n), -1};
    for (;;) {
        process_span<same>(f, s);
        if (f.queue.count == 0) return f.painted;
        s = take(f);
        // The next span's row is asked for while this one is painted: the rows of an open
        // screen go up and down from the seed in turn, two streams in opposite directions
        // that the processor's own prefetch does not follow in time for the first blocks.
        if (f.queue.count != 0) {
            const Span next = unpack(f.queue.slots[f.queue.head]);
            const int ny = next.y + next.dir;
            if (ny >= 0 && ny < frame_height) {
                const uint8_t* r = f.pixels + ny * frame_width + next.x0;
                for (int k = 0; k < next.n; k += 64) __builtin_prefetch(r + k, 1);
            }
        }
    }
}

uint8_t reduce_colour(const ScreenState& screen, int16_t colour) {
    const uint8_t c = uint8_t(uint16_t(colour) & 0xFF);
    return c > screen.max_colour ? screen.max_colour : c;
}

}  // namespace

void fill_region_with_capacity(ScreenState& screen, FillSpans& spans, float x, float y, int16_t colour, int16_t border,
                               size_t queue_capacity) {
    require_graphics_mode(screen);
    const DevicePoint p = to_device_point(screen, x, y);
    if (queue_capacity < 2) fail(OutOfMemory);
    // More slots than the queue can ever hold would never be used.
    const size_t capacity = queue_capacity < max_fill_spans ? queue_capacity : max_fill_spans;
    const size_t ring = std::bit_ceil(capacity);
    if (spans.slots.size() < ring) spans.slots.resize(ring);

    const ClipWindow& w = screen.clip_window;
    if (p.x < w.x_min || p.x > w.x_max || p.y < w.y_min || p.y > w.y_max) return;

    const int16_t fill_argument = colour == -1 ? int16_t(screen.foreground) : colour;
    set_drawing_colour(screen, fill_argument);
    const SpanQueue queue{spans.slots.data(), capacity, ring - 1, 0, 0};
    const uint8_t b = reduce_colour(screen, border == -1 ? fill_argument : border);
    unite(screen.frame.dirty,
          b == screen.drawing_colour ? run_fill<true>(screen, queue, b, p) : run_fill<false>(screen, queue, b, p));
}

void fill_region(ScreenState& screen, FillSpans& spans, float x, float y, int16_t colour, int16_t border) {
    fill_region_with_capacity(screen, spans, x, y, colour, border, max_fill_spans);
}
