#include "gfx/region_fill.h"

#include <cstring>

#include "core/failure.h"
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
static_assert(sizeof(Span) <= sizeof(uint64_t));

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

// A fixed ring; nothing is allocated while the fill runs.
struct SpanQueue {
    uint64_t* slots;
    size_t capacity;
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

void push(FillState& f, int x0, int y, int n, int dir) {
    SpanQueue& q = f.queue;
    if (q.count == q.capacity) {
        unite(f.screen.frame.dirty, f.painted);  // what was painted before the failure
        fail(OutOfMemory);
    }
    const Span s{int16_t(x0), int16_t(y), int16_t(n), int8_t(dir)};
    size_t slot = q.head + q.count;
    if (slot >= q.capacity) slot -= q.capacity;
    std::memcpy(&q.slots[slot], &s, sizeof s);
    ++q.count;
}

Span take(FillState& f) {
    SpanQueue& q = f.queue;
    Span s;
    std::memcpy(&s, &q.slots[q.head], sizeof s);
    if (++q.head == q.capacity) q.head = 0;
    --q.count;
    return s;
}

inline const uint8_t* row(const FillState& f, int y) { return f.pixels + y * frame_width; }

// Offset of the first of p[0..n) other than v, or n. What is skipped between runs is
// mostly a few pixels of outline; a plain loop beats anything cleverer there.
size_t skip_equal(const uint8_t* p, size_t n, uint8_t v) {
    size_t i = 0;
    while (i < n && p[i] == v) ++i;
    return i;
}

// Offset of the first of p[0..n) equal to v, or n. Most runs of a busy picture are a few
// pixels long: those are found before a call to memchr would have started.
size_t find_equal(const uint8_t* p, size_t n, uint8_t v) {
    const size_t short_run = n < 8 ? n : 8;
    for (size_t i = 0; i < short_run; ++i)
        if (p[i] == v) return i;
    if (n == short_run) return n;
    const void* hit = std::memchr(p + short_run, v, n - short_run);
    return hit ? size_t(static_cast<const uint8_t*>(hit) - p) : n;
}

// Paint a..b unless every pixel there already has the fill colour. With B = F a run holds
// no F pixel at all, so it is always painted. The changed rectangle is the fill's own,
// marked once at the end.
bool paint(FillState& f, int y, int a, int b) {
    const size_t n = size_t(b - a + 1);
    uint8_t* p = f.screen.frame.pixels + y * frame_width + a;
    if (f.border != f.fill && skip_equal(p, n, f.fill) == n) return false;
    if (n <= 8)
        for (size_t i = 0; i < n; ++i) p[i] = f.fill;
    else
        std::memset(p, f.fill, n);
    unite(f.painted, a, y, b, y);
    return true;
}

// The next run in row y at or after x0, looking at no more than k starting columns.
bool scan_right(FillState& f, int y, int x0, int k, Run& run) {
    const uint8_t* r = row(f, y);
    const size_t n = size_t(k < f.x_max - x0 + 1 ? k : f.x_max - x0 + 1);
    const size_t skipped = skip_equal(r + x0, n, f.border);
    if (skipped == n) return false;
    const int a = x0 + int(skipped);
    const int b = a + int(find_equal(r + a + 1, size_t(f.x_max - a), f.border));
    run = Run{a, b, paint(f, y, a, b)};
    return true;
}

// Extend a run leftwards from its first column a: c becomes its new first column, a - c
// the columns gained. True when they were painted.
bool scan_left(FillState& f, int y, int a, int& c) {
    const uint8_t* r = row(f, y);
    c = a;
    if (a == f.x_min || r[a - 1] == f.border) return false;
    --c;
    while (c > f.x_min && r[c - 1] != f.border) --c;
    return paint(f, y, c, a - 1);
}

void process_span(FillState& f, Span s) {
    const int y = s.y + s.dir;
    if (y < f.y_min || y > f.y_max) return;
    const int q = s.x0 + s.n - 1;
    Run run;
    if (!scan_right(f, y, s.x0, s.n, run)) return;
    int c;
    const bool changed_left = scan_left(f, y, run.a, c);
    const int length = run.a - c;
    if (changed_left && length > 1) push(f, c, y, length, -s.dir);
    if (changed_left || run.changed) push(f, c, y, run.b - c + 1, s.dir);
    for (;;) {
        if (run.b == q) return;
        if (run.b > q) {
            const int overhang = run.b - q;
            if (overhang >= 2) push(f, q + 2, y, overhang - 1, -s.dir);
            return;
        }
        if (!scan_right(f, y, run.b + 1, q - run.b, run)) return;
        if (run.changed) push(f, run.a, y, run.b - run.a + 1, s.dir);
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
    if (spans.slots.size() < capacity) spans.slots.resize(capacity);

    const ClipWindow& w = screen.clip_window;
    if (p.x < w.x_min || p.x > w.x_max || p.y < w.y_min || p.y > w.y_max) return;

    const int16_t fill_argument = colour == -1 ? int16_t(screen.foreground) : colour;
    set_drawing_colour(screen, fill_argument);
    FillState f{screen,
                screen.frame.pixels,
                w.x_min,
                w.x_max,
                w.y_min,
                w.y_max,
                screen.drawing_colour,
                reduce_colour(screen, border == -1 ? fill_argument : border),
                SpanQueue{spans.slots.data(), capacity, 0, 0},
                Rect{}};

    Run seed;
    if (!scan_right(f, p.y, p.x, 1, seed)) return;
    int c;
    scan_left(f, p.y, seed.a, c);
    const int n = seed.b - c + 1;
    push(f, c, p.y, n, +1);
    process_span(f, Span{int16_t(c), p.y, int16_t(n), -1});
    while (f.queue.count != 0) process_span(f, take(f));
    unite(screen.frame.dirty, f.painted);
}

void fill_region(ScreenState& screen, FillSpans& spans, float x, float y, int16_t colour, int16_t border) {
    fill_region_with_capacity(screen, spans, x, y, colour, border, max_fill_spans);
}
