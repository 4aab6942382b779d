#ifdef KORVELL_HAVE_WINDOW
// The picture shrunk into a small window (a screensaver's preview): each window pixel is the
// average of the part of the picture it covers, so one-pixel lines stay visible.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/window/picture.h"
#include "platform/window/window_base.h"

namespace {

// The average over the exact area, in floating point: the reference.
Rgb area_average(const ScreenState& s, const PixelRect& pic, int tx, int ty) {
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    const double sx = double(frame_width) / pic.w, sy = double(frame_height) / pic.h;
    double r = 0, g = 0, b = 0;
    for (int y = int(ty * sy); y < frame_height && y < (ty + 1) * sy; ++y) {
        const double hy = std::min<double>(y + 1, (ty + 1) * sy) - std::max<double>(y, ty * sy);
        for (int x = int(tx * sx); x < frame_width && x < (tx + 1) * sx; ++x) {
            const double a = hy * (std::min<double>(x + 1, (tx + 1) * sx) - std::max<double>(x, tx * sx));
            const Rgb& c = rgb[get_pixel(s, x, y) & 15];
            r += a * c.r, g += a * c.g, b += a * c.b;
        }
    }
    const double area = sx * sy;
    return Rgb{uint8_t(std::lround(r / area)), uint8_t(std::lround(g / area)), uint8_t(std::lround(b / area))};
}

TEST(WindowShrink, AveragesTheAreaAndKeepsThinLines) {
    ScreenState s;
    init_screen(s);
    enter_screen_mode(s, 12);
    // One-pixel lines across and down, a dot, and a block of colours.
    for (int x = 0; x < frame_width; ++x) set_pixel(s, x, 101, 15);
    for (int y = 0; y < frame_height; ++y) set_pixel(s, 333, y, 12);
    set_pixel(s, 500, 400, 14);
    for (int y = 200; y < 260; ++y)
        for (int x = 40; x < 120; ++x) set_pixel(s, x, y, uint8_t((x + y) % 16));

    for (const PixelRect pic : {PixelRect{0, 0, 200, 150}, PixelRect{3, 2, 543, 407}, PixelRect{0, 0, 320, 240}}) {
        // A window of 32-bit pixels, red, green and blue from the top byte down.
        const int pitch = (pic.x + pic.w) * 4;
        std::vector<uint8_t> window(size_t(pitch) * (pic.y + pic.h));
        PixelFormat f;
        f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
        WindowBase w;
        w.screen = &s;
        std::memcpy(w.palette, s.palette, sizeof w.palette);
        scale_into(w, f, pic, pic, window.data() + pic.y * pitch + pic.x * 4, pitch);
        auto at = [&](int tx, int ty) {
            uint32_t v;
            std::memcpy(&v, window.data() + (pic.y + ty) * pitch + (pic.x + tx) * 4, 4);
            return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        };
        int off = 0;
        for (int ty = 0; ty < pic.h; ++ty)
            for (int tx = 0; tx < pic.w; ++tx) {
                const Rgb got = at(tx, ty), want = area_average(s, pic, tx, ty);
                if (std::abs(got.r - want.r) > 1 || std::abs(got.g - want.g) > 1 || std::abs(got.b - want.b) > 1) ++off;
            }
        EXPECT_EQ(off, 0) << pic.w << "x" << pic.h;
        // The lines show in every column and row they cross, the dot where it lies.
        const int line_row = 101 * pic.h / frame_height, line_column = 333 * pic.w / frame_width;
        for (int tx = 0; tx < pic.w; ++tx) EXPECT_GT(at(tx, line_row).r, 40) << pic.w << " column " << tx;
        for (int ty = 0; ty < pic.h; ++ty) EXPECT_GT(at(line_column, ty).r, 30) << pic.w << " row " << ty;
        EXPECT_GT(at(500 * pic.w / frame_width, 400 * pic.h / frame_height).g, 0) << pic.w;
    }
}

TEST(WindowShrink, ChangedPartsMapToTheWindowPixelsThatShowThem) {
    // A whole factor: exactly the pixels scaled.
    PixelRect r = picture_part(PixelRect{10, 20, 1280, 960}, Rect{5, 6, 7, 8});
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), (std::array<int, 4>{20, 32, 6, 6}));
    // Shrunk: every window pixel whose area takes in part of the rectangle.
    r = picture_part(PixelRect{0, 0, 200, 150}, Rect{0, 0, 3, 3});  // 3.2 picture pixels a window pixel
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), (std::array<int, 4>{0, 0, 2, 2}));
    r = picture_part(PixelRect{0, 0, 200, 150}, Rect{639, 479, 639, 479});
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), (std::array<int, 4>{199, 149, 1, 1}));
}

// Full screen takes the largest whole factor that fits, or the one --scale chose where it fits.
TEST(WindowPicture, FullScreenHonoursTheChosenScale) {
    const struct {
        int scale;  // --scale; 0: none
        int w, h;   // the screen
        std::array<int, 4> want;
    } cases[] = {
        {0, 1920, 1080, {320, 60, 1280, 960}},  // scale 2 fits
        {1, 1920, 1080, {640, 300, 640, 480}},  // chosen 1
        {3, 1920, 1080, {320, 60, 1280, 960}},  // chosen 3 does not fit: 2
        {1, 640, 480, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        WindowBase w;
        w.fullscreen = true;
        w.options.scale = c.scale;
        const PixelRect r = picture_rect(w, c.w, c.h);
        EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), c.want) << c.scale << " on " << c.w << "x" << c.h;
    }
    // On a HiDPI output of scale 2 the chosen scale is of the window's units: 2 device pixels.
    WindowBase hidpi;
    hidpi.fullscreen = true;
    hidpi.options.scale = 1;
    hidpi.pixel_ratio = 2;
    const PixelRect d = picture_rect(hidpi, 3840, 2160);
    EXPECT_EQ((std::array<int, 4>{d.x, d.y, d.w, d.h}), (std::array<int, 4>{1280, 600, 1280, 960}));
    // In a window the border is kept and the window's size decides, whatever the scale.
    WindowBase w;
    w.options.scale = 1;
    const PixelRect r = picture_rect(w, 1312, 992);
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), (std::array<int, 4>{16, 16, 1280, 960}));
}

// A window of our own: the largest whole factor of its pixels that holds the picture with its
// border (a HiDPI drawable has twice the pixels of the window's size), and below 1:1 the whole
// picture shrunk with its border, never a crop.
TEST(WindowPicture, OwnWindowTakesWholeFactorsAndShrinksTheRest) {
    const struct {
        bool fullscreen, foreign;
        int w, h;
        std::array<int, 4> want;
    } cases[] = {
        {false, false, 656, 496, {8, 8, 640, 480}},        // scale 1
        {false, false, 1312, 992, {16, 16, 1280, 960}},    // scale 1 on a scale-2 output
        {false, false, 1968, 1488, {24, 24, 1920, 1440}},  // scale 1 on a scale-3 output
        {false, false, 1000, 700, {180, 110, 640, 480}},   // a whole factor, centred
        {false, false, 655, 496, {8, 8, 639, 479}},        // a pixel short: shrunk, not cropped
        {false, false, 600, 450, {10, 7, 580, 435}},       // a tiling window manager's tile
        {false, false, 328, 248, {4, 4, 320, 240}},        // the smallest the hints ask for
        {false, false, 1000, 300, {307, 5, 386, 290}},     // another shape: the height decides
        {true, false, 320, 240, {0, 0, 320, 240}},         // full screen on a small screen
        {false, true, 320, 240, {0, 0, 320, 240}},         // a settings preview
        {false, false, 1, 1, {0, 0, 0, 0}},                // nothing to draw, nothing divided by
        {false, false, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        WindowBase w;
        w.fullscreen = c.fullscreen;
        w.foreign = c.foreign;
        const PixelRect r = picture_rect(w, c.w, c.h);
        EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), c.want) << c.w << "x" << c.h;
    }
}

}  // namespace
#endif
