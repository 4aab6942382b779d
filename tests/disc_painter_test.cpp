#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "gfx/screen.h"
#include "tests/scripted_machine.h"

namespace {

using Frame = std::vector<uint8_t>;

// The rings of the discs these tests paint, as the program draws them: for each row dy =
// 0..r below (and, mirrored, above) the centre, the run of ring pixels from dx = first to
// last right of the centre, mirrored to the left.
struct RingRow {
    int first, last;
};
const RingRow ring_24[] = {{24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {23, 23}, {23, 23}, {23, 23}, {23, 23},
                           {22, 22}, {22, 22}, {21, 21}, {21, 21}, {20, 20}, {19, 19}, {19, 19}, {18, 18}, {17, 17},
                           {16, 16}, {14, 15}, {13, 13}, {11, 12}, {9, 10},  {5, 8},   {0, 4}};
const RingRow ring_25[] = {{25, 25}, {25, 25}, {25, 25}, {25, 25}, {25, 25}, {24, 24}, {24, 24}, {24, 24}, {24, 24},
                           {23, 23}, {23, 23}, {22, 22}, {22, 22}, {21, 21}, {21, 21}, {20, 20}, {19, 19}, {18, 18},
                           {17, 17}, {16, 16}, {15, 15}, {13, 14}, {11, 12}, {9, 10},  {5, 8},   {0, 4}};

// The ring of radius r (24 or 25) as offsets from the centre.
std::vector<std::pair<int, int>> outline(int r) {
    const RingRow* rows = r == 24 ? ring_24 : ring_25;
    std::vector<std::pair<int, int>> p;
    for (int dy = 0; dy <= r; ++dy)
        for (int dx = rows[dy].first; dx <= rows[dy].last; ++dx)
            for (int sy : {-1, 1})
                for (int sx : {-1, 1}) p.push_back({sx * dx, sy * dy});
    return p;
}

struct DiscTest : ::testing::Test, ScriptedMachine {
    void SetUp() override { start_display(*m); }
    uint8_t& at(int x, int y) { return m->screen.frame.pixels[y * frame_width + x]; }
    Frame frame() const {
        return Frame(m->screen.frame.pixels, m->screen.frame.pixels + sizeof m->screen.frame.pixels);
    }
    void paint(float x, float y, float size, float colour) {
        m->display.pos_x = x;
        m->display.pos_y = y;
        m->display.size = size;
        m->display.colour = colour;
        paint_discs(*m);
    }
};

// The picture a disc leaves on `f`: black ring, coloured ring, and between the coloured
// ring's ends on each row the colour, except where `keep` says the fill did not reach.
template <class Keep>
Frame expected_disc(Frame f, int cx, int cy, int size, uint8_t colour, Keep keep) {
    auto put = [&](int x, int y, uint8_t c) {
        if (x >= 0 && x < frame_width && y >= 0 && y < frame_height) f[y * frame_width + x] = c;
    };
    for (auto [dx, dy] : outline(size + 1)) put(cx + dx, cy + dy, 0);
    std::vector<int> left(2 * size + 1, size), right(2 * size + 1, -size);
    for (auto [dx, dy] : outline(size)) {
        put(cx + dx, cy + dy, colour);
        left[dy + size] = std::min(left[dy + size], dx);
        right[dy + size] = std::max(right[dy + size], dx);
    }
    for (int dy = -size; dy <= size; ++dy)
        for (int dx = left[dy + size]; dx <= right[dy + size]; ++dx)
            if (!keep(cx + dx, cy + dy)) put(cx + dx, cy + dy, colour);
    return f;
}
auto keep_nothing = [](int, int) { return false; };

TEST_F(DiscTest, DiscOnAPlainBackground) {
    std::memset(m->screen.frame.pixels, 3, sizeof m->screen.frame.pixels);
    const Frame before = frame();
    paint(250, 250, 24, 7);
    EXPECT_EQ(frame(), expected_disc(before, 250, 250, 24, 7, keep_nothing));
    // Along the centre row: the coloured ring at 226 and 274, the black one at 225 and 275.
    EXPECT_EQ(at(224, 250), 3);
    EXPECT_EQ(at(225, 250), 0);
    for (int x = 226; x <= 274; ++x) EXPECT_EQ(at(x, 250), 7) << x;
    EXPECT_EQ(at(275, 250), 0);
    EXPECT_EQ(at(276, 250), 3);
    EXPECT_EQ(m->screen.graphics_cursor.x, 250);
    EXPECT_EQ(m->screen.graphics_cursor.y, 250);
    EXPECT_EQ(m->screen.drawing_colour, 7);
}

TEST_F(DiscTest, DiscOnTheClearedScreen) {
    paint(250, 250, 24, 9);
    EXPECT_EQ(frame(), expected_disc(Frame(frame_width * frame_height, 0), 250, 250, 24, 9, keep_nothing));
}

TEST_F(DiscTest, SizeOneIsAPlusInsideARingOfTwelve) {
    std::memset(m->screen.frame.pixels, 3, sizeof m->screen.frame.pixels);
    paint(100, 100, 1, 12);
    size_t coloured = 0, black = 0;
    for (uint8_t p : m->screen.frame.pixels) {
        coloured += p == 12;
        black += p == 0;
    }
    EXPECT_EQ(coloured, 5u);
    EXPECT_EQ(black, 12u);
    const int plus[5][2] = {{100, 100}, {99, 100}, {101, 100}, {100, 99}, {100, 101}};
    for (auto [x, y] : plus) EXPECT_EQ(at(x, y), 12);
    EXPECT_EQ(at(101, 101), 3);  // the corners are neither ring nor inside
}

TEST_F(DiscTest, BlackRingIsClippedAtTheEdges) {
    std::memset(m->screen.frame.pixels, 3, sizeof m->screen.frame.pixels);
    const Frame before = frame();
    paint(24, 455, 24, 5);  // wrap_position keeps it: the black ring reaches x = -1 and y = 480
    EXPECT_EQ(m->display.pos_x, 24);
    EXPECT_EQ(m->display.pos_y, 455);
    EXPECT_EQ(frame(), expected_disc(before, 24, 455, 24, 5, keep_nothing));
    EXPECT_EQ(at(0, 455), 5);
    for (int y = 0; y < frame_height; ++y) EXPECT_EQ(at(639, y), 3) << y;
}

TEST_F(DiscTest, CentreAlreadyOfTheColourLeavesOnlyTheRings) {
    std::memset(m->screen.frame.pixels, 3, sizeof m->screen.frame.pixels);
    at(250, 250) = 7;
    const Frame before = frame();
    paint(250, 250, 24, 7);
    auto rings_only = [](int, int) { return true; };
    EXPECT_EQ(frame(), expected_disc(before, 250, 250, 24, 7, rings_only));
    EXPECT_EQ(at(251, 250), 3);
}

TEST_F(DiscTest, EarlierObjectOfTheSameColourBoundsTheFill) {
    std::memset(m->screen.frame.pixels, 3, sizeof m->screen.frame.pixels);
    // A box outline of the disc's colour around colour 9, off the centre, and a bar of the
    // colour across the coloured ring.
    for (int x = 255; x <= 265; ++x) at(x, 245) = at(x, 255) = 7;
    for (int y = 245; y <= 255; ++y) at(255, y) = at(265, y) = 7;
    for (int y = 246; y <= 254; ++y)
        for (int x = 256; x <= 264; ++x) at(x, y) = 9;
    for (int y = 220; y <= 232; ++y) at(248, y) = 7;
    const Frame before = frame();
    paint(250, 250, 24, 7);
    auto cut_off = [](int x, int y) { return x >= 256 && x <= 264 && y >= 246 && y <= 254; };
    EXPECT_EQ(frame(), expected_disc(before, 250, 250, 24, 7, cut_off));
    EXPECT_EQ(at(260, 250), 9);
    EXPECT_EQ(at(255, 250), 7);
    EXPECT_EQ(at(248, 220), 7);  // the bar outside the black ring is untouched
}

}  // namespace
