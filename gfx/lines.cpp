#include "gfx/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/failure.h"
#include "gfx/byte_runs.h"

namespace {

// Round to nearest, ties to even (the default rounding mode), into 16 bits.
int16_t to_int16(float v) {
    const float r = std::nearbyint(v);
    if (!(r >= -32768.0f && r <= 32767.0f)) fail(Overflow);  // NaN fails here too
    return int16_t(r);
}

int16_t checked_int16(int32_t v) {
    if (v < -32768 || v > 32767) fail(Overflow);
    return int16_t(v);
}

int bit_length(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

int outcode(const ClipWindow& w, DevicePoint p) {
    int c = 0;
    if (p.x < w.x_min) c |= 1;
    if (p.x > w.x_max) c |= 2;
    if (p.y < w.y_min) c |= 4;
    if (p.y > w.y_max) c |= 8;
    return c;
}

// R(along * toward_edge / across): the offset of the crossing point, rounded half away
// from zero. The quotient is worked in 16 bits with a 32-bit dividend, hence the limit.
int32_t crossing_offset(int32_t along, int32_t toward_edge, int32_t across) {
    const int16_t a = checked_int16(along);
    const int16_t t = checked_int16(toward_edge);
    const int16_t d = checked_int16(across);
    const int32_t dividend = int32_t(a) * int32_t(t);
    const uint32_t dividend_mag = uint32_t(std::abs(dividend));
    const uint32_t divisor_mag = uint32_t(std::abs(int32_t(d)));
    if (bit_length(dividend_mag) - bit_length(divisor_mag) > 14) fail(Overflow);
    uint32_t q = dividend_mag / divisor_mag;
    if (2 * (dividend_mag % divisor_mag) >= divisor_mag) ++q;
    return (dividend < 0) != (d < 0) ? -int32_t(q) : int32_t(q);
}

int16_t colour_argument(const ScreenState& s, int16_t colour) { return colour == -1 ? int16_t(s.foreground) : colour; }

void draw_box_outline(ScreenState& s, DevicePoint p1, DevicePoint p2) {
    draw_segment(s, p1, DevicePoint{p2.x, p1.y});
    draw_segment(s, DevicePoint{p1.x, p2.y}, p2);
    draw_segment(s, p1, DevicePoint{p1.x, p2.y});
    draw_segment(s, DevicePoint{p2.x, p1.y}, p2);
}

void draw_filled_box(ScreenState& s, DevicePoint p1, DevicePoint p2) {
    const ClipWindow& w = s.clip_window;
    int left = std::min(p1.x, p2.x), right = std::max(p1.x, p2.x);
    int top = std::min(p1.y, p2.y), bottom = std::max(p1.y, p2.y);
    if (right < w.x_min || left > w.x_max || bottom < w.y_min || top > w.y_max) return;
    left = std::max(left, int(w.x_min));
    right = std::min(right, int(w.x_max));
    top = std::max(top, int(w.y_min));
    bottom = std::min(bottom, int(w.y_max));
    // The rows stored inline and the rectangle marked once: a box of the discs' size is
    // some tens of short rows, where a call per row cost as much as the stores.
    uint8_t* p = s.frame.pixels + top * frame_width + left;
    const size_t n = size_t(right - left + 1);
    for (int y = top; y <= bottom; ++y, p += frame_width) byte_runs::fill(p, n, s.drawing_colour);
    mark_dirty(s.frame, left, right, top, bottom);
}

}  // namespace

DevicePoint to_device_point(ScreenState& s, float x, float y) {
    const int16_t ix = to_int16(x);
    const int16_t iy = to_int16(y);
    const DevicePoint p{checked_int16(int32_t(ix) + s.view_origin.x), checked_int16(int32_t(iy) + s.view_origin.y)};
    s.graphics_cursor = p;
    s.turtle_fraction_x = 128;
    s.turtle_fraction_y = 128;
    return p;
}

void plot_point(ScreenState& s, float x, float y, int16_t colour) {
    require_graphics_mode(s);
    set_drawing_colour(s, colour);
    const DevicePoint p = to_device_point(s, x, y);
    const ClipWindow& w = s.clip_window;
    if (p.x >= w.x_min && p.x <= w.x_max && p.y >= w.y_min && p.y <= w.y_max) set_pixel(s, p.x, p.y, s.drawing_colour);
}

void draw_line_to(ScreenState& s, float x, float y, int16_t colour, int16_t style) {
    line_operation(s, nullptr, x, y, colour, int(LineKind::LineSegment), style);
}

void fill_box(ScreenState& s, float x1, float y1, float x2, float y2, int16_t colour) {
    const float start[2] = {x1, y1};
    line_operation(s, start, x2, y2, colour, int(LineKind::FilledBox), -1);
}

void line_operation(ScreenState& s, const float* start_xy, float x2, float y2, int16_t colour, int kind,
                    int16_t style) {
    require_graphics_mode(s);
    const DevicePoint a = start_xy ? to_device_point(s, start_xy[0], start_xy[1]) : s.graphics_cursor;
    const DevicePoint b = to_device_point(s, x2, y2);
    const auto k = LineKind(kind);
    if (k != LineKind::LineSegment && k != LineKind::BoxOutline && k != LineKind::FilledBox) fail(IllegalFunctionCall);
    set_drawing_colour(s, colour_argument(s, colour));
    // The style belongs to this one call, also when the clip fails.
    s.line_style = uint16_t(style);
    try {
        if (k == LineKind::LineSegment) {
            draw_segment(s, a, b);
        } else if (k == LineKind::BoxOutline) {
            draw_box_outline(s, a, b);
        } else {
            draw_filled_box(s, a, b);
        }
    } catch (...) {
        s.line_style = 0xFFFF;
        throw;
    }
    s.line_style = 0xFFFF;
}

void draw_segment(ScreenState& s, DevicePoint a, DevicePoint b) {
    require_graphics_mode(s);
    if (clip_segment(s, a, b)) raster_line(s, a, b);
}

bool clip_segment(const ScreenState& s, DevicePoint& a, DevicePoint& b) {
    const ClipWindow& w = s.clip_window;
    for (;;) {
        int ca = outcode(w, a);
        int cb = outcode(w, b);
        if ((ca | cb) == 0) return true;
        if (ca & cb) return false;
        if (ca == 0) {
            std::swap(a, b);
            std::swap(ca, cb);
        }
        // Every move brings A strictly nearer to B, so the loop ends.
        if (ca & (1 | 2)) {
            const int32_t xe = (ca & 1) ? w.x_min : w.x_max;
            a.y = int16_t(a.y + crossing_offset(int32_t(b.y) - a.y, xe - a.x, int32_t(b.x) - a.x));
            a.x = int16_t(xe);
        } else {
            const int32_t ye = (ca & 4) ? w.y_min : w.y_max;
            a.x = int16_t(a.x + crossing_offset(int32_t(b.x) - a.x, ye - a.y, int32_t(b.y) - a.y));
            a.y = int16_t(ye);
        }
    }
}

// Both ends must lie inside the frame buffer (clip_segment sees to it).
void raster_line(ScreenState& s, DevicePoint a, DevicePoint b) {
    if (a.x > b.x) std::swap(a, b);
    const int dx = b.x - a.x;
    const int dy = b.y - a.y;
    const int n = dy < 0 ? -dy : dy;
    const int step_y = dy < 0 ? -frame_width : frame_width;
    uint8_t* const pixels = s.frame.pixels;
    const uint8_t colour = s.drawing_colour;
    uint16_t style = s.line_style;

    if (style == 0xFFFF && dy == 0) {
        fill_run(s, a.x, b.x, a.y, colour);
        return;
    }
    mark_dirty(s.frame, a.x, b.x, std::min(a.y, b.y), std::max(a.y, b.y));

    // Rotate the pattern left; the bit that leaves the top says whether this pixel is drawn.
    auto next_bit = [&style]() {
        const bool on = (style & 0x8000) != 0;
        style = uint16_t((style << 1) | (style >> 15));
        return on;
    };

    int at = a.y * frame_width + a.x;
    if (dx == 0) {
        for (int k = 0; k <= n; ++k, at += step_y)
            if (next_bit()) pixels[at] = colour;
    } else {
        // One pixel per step along the longer axis; the error term says when to step along
        // the other as well.
        auto walk = [&](int major, int minor, int major_step, int minor_step) {
            int e = 4 * minor - major;
            const int up = 4 * (minor - major), flat = 4 * minor;
            for (int k = 0; k <= major; ++k) {
                if (next_bit()) pixels[at] = colour;
                if (e >= 0) {
                    e += up;
                    at += minor_step;
                } else {
                    e += flat;
                }
                at += major_step;
            }
        };
        if (n < dx)
            walk(dx, n, 1, step_y);
        else
            walk(n, dx, step_y, 1);
    }
    s.line_style = style;
}
