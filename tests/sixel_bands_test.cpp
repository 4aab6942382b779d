// Sixel images decoded back with libsixel, and the bands that carry a frame's changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/terminal_view/sixel_bands.h"
#include "tests/terminal_view_fixtures.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW
#include <sixel.h>

namespace {

int rgb_level(uint8_t v) { return level_to_8bit(v); }

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // RGB
};

Decoded decode(const std::string& sixel) {
    unsigned char *pixels = nullptr, *palette = nullptr;
    int width = 0, height = 0, colours = 0;
    std::string copy = sixel;
    SIXELSTATUS status = sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()), int(copy.size()), &pixels,
                                          &width, &height, &palette, &colours, nullptr);
    Decoded d;
    EXPECT_TRUE(SIXEL_SUCCEEDED(status));
    if (SIXEL_FAILED(status)) return d;
    d.width = width, d.height = height;
    d.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    d.palette.assign(palette, palette + size_t(colours) * 3);
    free(pixels);
    free(palette);
    return d;
}

// Every colour, in runs of odd lengths so that no sixel row is plain.
void paint_all_colours(ScreenState& s) {
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            s.frame.pixels[y * frame_width + x] = uint8_t((x / 7 + y / 5 + x * y) % 16);
    s.palette[5][0] = 1, s.palette[5][1] = 62, s.palette[5][2] = 33;  // not only the default colours
}

TEST(SixelEncoding, DecodesBackToTheFrameBufferIndexForIndex) {
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    paint_all_colours(*s);
    struct Rect {
        int x0, y0, x1, y1;
    } rects[] = {{0, 0, frame_width, frame_height}, {13, 7, 300, 101}, {630, 474, 640, 480}, {0, 100, 1, 106}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.y0));
        std::string out;
        ASSERT_TRUE(encode_sixel(*s, r.x0, r.y0, r.x1, r.y1, out));
        ASSERT_EQ(out.compare(0, 2, "\x1bP"), 0);  // 7-bit: safe on any terminal line
        Decoded d = decode(out);
        ASSERT_EQ(d.width, r.x1 - r.x0);
        ASSERT_EQ(d.height, r.y1 - r.y0);
        // The decoder reports the registers up to the highest one used.
        ASSERT_GE(d.palette.size(), r.x1 - r.x0 > 1 ? 16u * 3 : 3u);
        int wrong = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                wrong += d.pixels[size_t(y - r.y0) * size_t(d.width) + size_t(x - r.x0)] !=
                         s->frame.pixels[y * frame_width + x];
        EXPECT_EQ(wrong, 0);
        // Sixel colours are percentages: within one step of the 8-bit levels.
        for (int i = 0; i < int(d.palette.size() / 3); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(d.palette[size_t(i * 3 + c)], rgb_level(s->palette[i][c]), 1.5) << i << " " << c;
    }
}

// A terminal as far as sixel goes: images pasted where the cursor was put.
TEST(SixelBands, KeepATerminalEqualToTheFrameBuffer) {
    struct Geometry {
        int cell_width, cell_height, visible_height;
    } geometries[] = {{10, 20, 480}, {7, 13, 480}, {9, 16, 474}, {8, 17, 102}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(std::to_string(g.cell_width) + "x" + std::to_string(g.cell_height));
        MachineRun run;
        const ScreenState& s = run.m->screen;
        std::vector<uint8_t> terminal(size_t(frame_width) * frame_height, 0);
        std::vector<uint8_t> shown(terminal);
        int small_presents = 0, presents = 0;
        for (int present = 0; present < 60; ++present) {
            run.frames(1 + present % 7);
            std::vector<SixelBand> bands = changed_sixel_bands(shown.data(), s.frame.pixels, 0, frame_height - 1,
                                                               g.cell_width, g.cell_height, g.visible_height);
            long area = 0;
            for (size_t i = 0; i < bands.size(); ++i) {
                const SixelBand& b = bands[i];
                ASSERT_EQ(b.x0 % g.cell_width, 0);
                ASSERT_EQ(b.y0 % g.cell_height, 0);
                ASSERT_EQ((b.y1 - b.y0) % 6, 0);
                ASSERT_TRUE(b.x0 < b.x1 && b.x1 <= frame_width);
                ASSERT_TRUE(b.y0 >= 0 && b.y0 < b.y1 && b.y1 <= g.visible_height);
                if (i > 0) {
                    ASSERT_GE(b.y0, bands[i - 1].y1);
                }
                std::string out;
                ASSERT_TRUE(encode_sixel(s, b.x0, b.y0, b.x1, b.y1, out));
                Decoded d = decode(out);
                for (int y = 0; y < d.height; ++y)
                    std::memcpy(terminal.data() + (b.y0 + y) * frame_width + b.x0, d.pixels.data() + y * d.width,
                                size_t(d.width));
                for (int y = b.y0; y < b.y1; ++y)
                    std::memcpy(shown.data() + y * frame_width + b.x0, s.frame.pixels + y * frame_width + b.x0,
                                size_t(b.x1 - b.x0));
                area += long(b.x1 - b.x0) * (b.y1 - b.y0);
            }
            ++presents;
            if (area * 4 < long(frame_width) * g.visible_height) ++small_presents;
            ASSERT_EQ(std::memcmp(terminal.data(), s.frame.pixels, size_t(frame_width) * size_t(g.visible_height)), 0)
                << "after present " << present;
        }
        // Most presents carry a small part of the picture, not all of it.
        EXPECT_GT(small_presents, presents / 2);
    }
}

TEST(SixelBands, NothingChangedSendsNothing) {
    std::vector<uint8_t> a(size_t(frame_width) * frame_height, 3);
    EXPECT_TRUE(changed_sixel_bands(a.data(), a.data(), 0, frame_height - 1, 10, 20, 480).empty());
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
