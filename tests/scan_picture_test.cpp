// The console picture's placement and scaling into a scan-out buffer of plain memory.
#include "platform/drm/scan_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/screen.h"

namespace {

// Filling every pixel with 0xdeadbeef up front lets a test tell a pixel that was never written
// from one written black. The ScanBuffer points into this object's own memory, so a copied Buffer
// would still draw into the original.
struct Buffer {
    std::vector<uint32_t> memory;
    ScanBuffer b;
    Buffer(int width, int height, int pad) : memory(size_t(width + pad) * size_t(height), 0xdeadbeef) {
        // The pitch is in bytes and includes the padding pixels, which is why at() divides it by 4
        // to step from row to row.
        b = ScanBuffer{reinterpret_cast<uint8_t*>(memory.data()), (width + pad) * 4, width, height};
    }
    uint32_t at(int x, int y) const { return memory[size_t(y) * size_t(b.pitch / 4) + size_t(x)]; }
};

TEST(ScanPicture, LargestWholeFactorCentred) {
    // The smaller of the two whole ratios wins and the remainder is halved: 1280x1024 gives factor
    // 2 and y = (1024 - 960) / 2 = 32. A buffer smaller than the picture keeps factor 1 and gets
    // negative offsets, as 320x200 does with x = (320 - 640) / 2 = -160.
    struct Case {
        int w, h, factor, x, y;
    } cases[] = {{640, 480, 1, 0, 0},      {1280, 1024, 2, 0, 32},    {1280, 800, 1, 320, 160},
                 {1920, 1080, 2, 320, 60}, {3840, 2160, 4, 640, 120}, {320, 200, 1, -160, -140}};
    for (const Case& c : cases) {
        const ScanPlacement at = place_picture(c.w, c.h);
        EXPECT_EQ(at.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_EQ(at.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(at.y, c.y) << c.w << "x" << c.h;
    }
}

TEST(ScanPicture, PaletteTakenOncePerChange) {
    ScreenState screen;
    init_screen(screen);
    ScanPalette p;
    EXPECT_TRUE(take_palette(p, screen));
    EXPECT_FALSE(take_palette(p, screen));
    screen.palette[4][0] = 63;
    screen.palette[4][1] = 0;
    screen.palette[4][2] = 32;
    EXPECT_TRUE(take_palette(p, screen));
    // Level 32 becomes 0x82, not the 0x80 a plain shift by two would give, so that 63 can reach a
    // full 0xff.
    EXPECT_EQ(p.value[4], 0xff0082u);  // XRGB8888, 6-bit levels to 8 bits
}

// Every buffer pixel a part covers is its frame pixel's colour, the rest untouched; the
// rectangle returned is exactly what was written, clipped at the buffer's edges.
TEST(ScanPicture, PartsScaledAndClipped) {
    static ScreenState screen;
    init_screen(screen);
    // Neighbours differ by 7 across and by 3 down, modulo 16, so a picture drawn one column or row
    // off shows up as wrong colours.
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) screen.frame.pixels[y * frame_width + x] = uint8_t((x * 7 + y * 3) % 16);
    ScanPalette p;
    take_palette(p, screen);
    // Parts include both corners. The third reaches past the frame and must stop at 639,479; the
    // fourth has a buffer smaller than the picture, so its offsets are -20,-40 and only frame
    // columns 20 to 619 and rows 40 to 439 show.
    struct Case {
        int w, h;
        Rect part;
    } cases[] = {{1280, 1024, {10, 20, 30, 25}},
                 {1280, 1024, {0, 0, frame_last_x, frame_last_y}},
                 {1920, 1080, {600, 470, 700, 500}},
                 {600, 400, {0, 0, frame_last_x, frame_last_y}}};
    for (const Case& c : cases) {
        Buffer buf(c.w, c.h, 3);
        const ScanPlacement at = place_picture(c.w, c.h);
        const Rect written = scan_picture_part(buf.b, at, p, screen, c.part);
        // Then the border: black around the picture, the picture's place untouched.
        Buffer border(c.w, c.h, 3);
        clear_scan_border(border.b, at);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool on_picture =
                    x >= at.x && y >= at.y && x < at.x + frame_width * at.factor && y < at.y + frame_height * at.factor;
                ASSERT_EQ(border.at(x, y), on_picture ? 0xdeadbeefu : 0u) << x << "," << y;
            }
        Rect seen;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Division truncates towards zero, so with at.x = 320 and factor 2, x = 319 also
                // gives column 0. The x >= at.x and y >= at.y tests below keep such border pixels
                // out.
                const int fx = (x - at.x) / at.factor, fy = (y - at.y) / at.factor;
                const bool inside = x >= at.x && y >= at.y && fx <= frame_last_x && fy <= frame_last_y &&
                                    fx >= c.part.x0 && fx <= c.part.x1 && fy >= c.part.y0 && fy <= c.part.y1;
                const uint32_t want = inside ? p.value[screen.frame.pixels[fy * frame_width + fx]] : 0xdeadbeef;
                ASSERT_EQ(buf.at(x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
                if (inside) unite(seen, x, y, x, y);
            }
        EXPECT_EQ(written, seen) << c.w << "x" << c.h;
        // The pitch's padding is never written.
        for (int y = 0; y < c.h; ++y) ASSERT_EQ(buf.memory[size_t(y) * size_t(c.w + 3) + size_t(c.w)], 0xdeadbeefu);
    }
}

}  // namespace
