#include "gfx/circle.h"

#include <cmath>

#include "core/failure.h"
#include "gfx/lines.h"

namespace {

// Where the outline is drawn. Coordinates are plain ints: centre ± radius can leave the
// 16-bit range for large radii, and such pixels are simply outside the window.
struct CircleRaster {
    uint8_t* pixels;
    int cx, cy;
    ClipWindow clip;
    uint8_t colour;
    bool clipped;
};

inline void write_point(CircleRaster& c, int x, int y) {
    if (c.clipped && (x < c.clip.x_min || x > c.clip.x_max || y < c.clip.y_min || y > c.clip.y_max)) return;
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

void midpoint_circle(CircleRaster& c, int r) {
    int x = 0;
    int y = r;
    int d = 1 - r;
    for (;;) {
        octant_points(c, x, y);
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

}  // namespace

void draw_circle(ScreenState& screen, float cx, float cy, float radius, int16_t colour) {
    require_graphics_mode(screen);
    const DevicePoint centre = to_device_point(screen, cx, cy);
    if (colour < -1) fail(IllegalFunctionCall);
    // The sign bit, not a comparison: -0.0 is refused as well. NaN has no radius at all.
    if (std::signbit(radius) || std::isnan(radius)) fail(IllegalFunctionCall);
    const float rounded = std::nearbyint(radius);  // ties to even in the default rounding mode
    if (rounded > 32767.0f) fail(Overflow);
    const int r = int(rounded);

    set_drawing_colour(screen, colour == -1 ? int16_t(screen.foreground) : colour);

    const ClipWindow& w = screen.clip_window;
    const int left = centre.x - r, right = centre.x + r, top = centre.y - r, bottom = centre.y + r;
    if (right < w.x_min || left > w.x_max || bottom < w.y_min || top > w.y_max) return;
    CircleRaster c{screen.frame.pixels,
                   centre.x,
                   centre.y,
                   w,
                   screen.drawing_colour,
                   left < w.x_min || right > w.x_max || top < w.y_min || bottom > w.y_max};
    midpoint_circle(c, r);
    mark_dirty(screen.frame, left < w.x_min ? w.x_min : left, right > w.x_max ? w.x_max : right,
               top < w.y_min ? w.y_min : top, bottom > w.y_max ? w.y_max : bottom);
}
