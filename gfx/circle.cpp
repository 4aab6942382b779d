#include "gfx/circle.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/failure.h"
#include "gfx/byte_runs.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where an outline that the view cuts is drawn. Coordinates are plain ints: centre ± radius
// can leave the 16-bit range for large radii, and such pixels are simply outside the window.
struct CircleRaster {
    uint8_t* pixels;
    int cx, cy;
    ClipWindow clip;
    uint8_t colour;
};

inline void write_point(CircleRaster& c, int x, int y) {
    if (x < c.clip.x_min || x > c.clip.x_max || y < c.clip.y_min || y > c.clip.y_max) return;
    c.pixels[y * frame_width + x] = c.colour;
}

void octant_points(CircleRaster& c, int x, int y) {
    write_point(c, c.cx + y, c.cy - x);
    write_point(c, c.cx - x, c.cy - y);
    write_point(c, c.cx - y, c.cy + x);
    write_point(c, c.cx + x, c.cy + y);
    write_point(c, c.cx + x, c.cy - y);
    write_point(c, c.cx - y, c.cy - x);
    write_point(c, c.cx - x, c.cy + y);
    write_point(c, c.cx + y, c.cy + x);
}

// The midpoint rule's steps through one octant, (0, r) on until x reaches y: each step's
// (x, y) stands for the eight points (±x, ±y) and (±y, ±x) around the centre.
template <class Step>
[[gnu::always_inline]] inline void midpoint_steps(int r, Step step) {
    int x = 0;
    int y = r;
    int d = 1 - r;
    for (;;) {
        step(x, y);
        if (x >= y) return;
        if (d >= 0) {
            d += 2 * (x - y) + 5;
            --y;
        } else {
            d += 2 * x + 3;
        }
        ++x;
    }
}

void midpoint_circle(CircleRaster& c, int r) {
    midpoint_steps(r, [&c](int x, int y) { octant_points(c, x, y); });
}

struct CircleCall {
    DevicePoint centre;
    int r;
};

// The arguments checked in the order the service has always checked them, the graphics
// cursor moved to the centre and the colour chosen.
CircleCall begin_circle(ScreenState& screen, float cx, float cy, float radius, int16_t colour) {
    require_graphics_mode(screen);
    const DevicePoint centre = to_device_point(screen, cx, cy);
    if (colour < -1) fail(IllegalFunctionCall);
    // The sign bit, not a comparison: -0.0 is refused as well. NaN has no radius at all.
    if (std::signbit(radius) || std::isnan(radius)) fail(IllegalFunctionCall);
    const float rounded = std::nearbyint(radius);  // ties to even in the default rounding mode
    if (rounded > 32767.0f) fail(Overflow);
    set_drawing_colour(screen, colour == -1 ? int16_t(screen.foreground) : colour);
    return CircleCall{centre, int(rounded)};
}

void outline(ScreenState& screen, CircleCall c) {
    const ClipWindow& w = screen.clip_window;
    const int left = c.centre.x - c.r, right = c.centre.x + c.r, top = c.centre.y - c.r, bottom = c.centre.y + c.r;
    if (right < w.x_min || left > w.x_max || bottom < w.y_min || top > w.y_max) return;
    if (left < w.x_min || right > w.x_max || top < w.y_min || bottom > w.y_max) {
        CircleRaster raster{screen.frame.pixels, c.centre.x, c.centre.y, w, screen.drawing_colour};
        midpoint_circle(raster, c.r);
    } else {
        // The whole outline in the view (the discs' nearly always is): a point is one store.
        uint8_t* const centre = screen.frame.pixels + c.centre.y * frame_width + c.centre.x;
        const uint8_t v = screen.drawing_colour;
        midpoint_steps(c.r, [centre, v](ptrdiff_t x, ptrdiff_t y) {
            const ptrdiff_t xw = x * frame_width, yw = y * frame_width;
            centre[y - xw] = v;
            centre[-x - yw] = v;
            centre[-y + xw] = v;
            centre[x + yw] = v;
            centre[x - yw] = v;
            centre[-y - xw] = v;
            centre[-x + yw] = v;
            centre[y + xw] = v;
        });
    }
    mark_dirty(screen.frame, left < w.x_min ? w.x_min : left, right > w.x_max ? w.x_max : right,
               top < w.y_min ? w.y_min : top, bottom > w.y_max ? w.y_max : bottom);
}

// The largest radius whose disc fits in the frame's height.
constexpr int largest_whole_disc = (frame_height - 1) / 2;

// Row dy below (or, mirrored, above) the centre: the outline's pixels there lie from
// `inner` to `outer` pixels right of the centre, mirrored to the left, and the fill's inside
// of the row is what lies between the two mirrored runs.
struct DiscRow {
    int inner, outer;
};

void disc_rows(int r, DiscRow* rows) {
    for (int dy = 0; dy <= r; ++dy) rows[dy] = DiscRow{r, 0};
    auto add = [rows](int dy, int dx) {
        if (dx < rows[dy].inner) rows[dy].inner = dx;
        if (dx > rows[dy].outer) rows[dy].outer = dx;
    };
    midpoint_steps(r, [&add](int x, int y) {
        add(y, x);
        add(x, y);
    });
}

// Whether any of p[0..n) is v (n at least 1). Whole blocks are read: the caller leaves at
// least 16 bytes of the frame from p on.
[[gnu::always_inline]] inline bool any_equal(const uint8_t* p, size_t n, uint8_t v) {
#if defined(__SSE2__)
    const __m128i splat = _mm_set1_epi8(char(v));
    if (n < 16) {
        const unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), splat)));
        return (hits & ((1u << n) - 1)) != 0;
    }
    __m128i hits = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), splat);
    for (size_t i = 0; i + 16 < n; i += 16)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), splat));
    return _mm_movemask_epi8(hits) != 0;
#else
    const uint64_t splat = byte_runs::ones * v;
    uint64_t w;
    if (n < 8) {
        std::memcpy(&w, p, 8);
        w ^= splat;
        w |= ~uint64_t(0) << (8 * n);  // the bytes past the run never match
        return byte_runs::zero_bytes(w) != 0;
    }
    std::memcpy(&w, p + n - 8, 8);
    uint64_t hits = byte_runs::zero_bytes(w ^ splat);
    for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&w, p + i, 8);
        hits |= byte_runs::zero_bytes(w ^ splat);
    }
    return hits != 0;
#endif
}

}  // namespace

void draw_circle(ScreenState& screen, float cx, float cy, float radius, int16_t colour) {
    outline(screen, begin_circle(screen, cx, cy, radius, colour));
}

void draw_disc(ScreenState& screen, FillSpans& spans, float cx, float cy, float radius, int16_t colour) {
    const CircleCall c = begin_circle(screen, cx, cy, radius, colour);
    const ClipWindow& w = screen.clip_window;
    const int x = c.centre.x, y = c.centre.y;
    // The outline closes around the centre; with the whole of it in the view the fill cannot
    // get past it, and with no pixel of the colour inside, nothing inside stops the fill
    // either: it paints all that lies between the outline's two runs of every row.
    if (c.r <= largest_whole_disc && x - c.r >= w.x_min && x + c.r <= w.x_max && y - c.r >= w.y_min &&
        y + c.r <= w.y_max) {
        DiscRow rows[largest_whole_disc + 1];
        disc_rows(c.r, rows);
        const uint8_t v = screen.drawing_colour;
        uint8_t* const centre = screen.frame.pixels + y * frame_width + x;
        bool stopped = false;
        for (int dy = 0; dy < c.r && !stopped; ++dy) {
            const int inside = rows[dy].inner - 1;  // the row's inside is -inside..inside
            if (inside < 0) continue;
            const size_t n = size_t(2 * inside + 1);
            stopped = any_equal(centre + dy * frame_width - inside, n, v) ||
                      (dy != 0 && any_equal(centre - dy * frame_width - inside, n, v));
        }
        if (!stopped) {
            for (int dy = 0; dy <= c.r; ++dy) {
                const int outer = rows[dy].outer;
                const size_t n = size_t(2 * outer + 1);
                byte_runs::fill(centre + dy * frame_width - outer, n, v);
                if (dy != 0) byte_runs::fill(centre - dy * frame_width - outer, n, v);
            }
            mark_dirty(screen.frame, x - c.r, x + c.r, y - c.r, y + c.r);
            return;
        }
    }
    outline(screen, c);
    fill_region(screen, spans, cx, cy, colour, -1);
}
