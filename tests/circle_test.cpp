#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "gfx/circle.h"
#include "gfx/screen.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

namespace {

using PixelSet = std::set<std::pair<int, int>>;

struct CircleTest : ::testing::Test {
    std::unique_ptr<ScreenState> s = std::make_unique<ScreenState>();
    TextState t;
    void SetUp() override {
        init_screen(*s);
        init_text(t);
        set_screen_mode(*s, t, 12);
    }
    // Every pixel that is not 0, relative to (cx, cy).
    PixelSet drawn(int cx = 0, int cy = 0) const {
        PixelSet p;
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x)
                if (get_pixel(*s, x, y) != 0) p.insert({x - cx, y - cy});
        return p;
    }
    int failure_code(float cx, float cy, float radius, int16_t colour) {
        try {
            draw_circle(*s, cx, cy, radius, colour);
        } catch (const ServiceFailure& f) {
            return f.code;
        }
        return 0;
    }
};

// The whole outline from its upper-right quarter.
PixelSet mirrored(const PixelSet& quarter) {
    PixelSet p;
    for (auto [x, y] : quarter) {
        p.insert({x, y});
        p.insert({-x, y});
        p.insert({x, -y});
        p.insert({-x, -y});
    }
    return p;
}

TEST_F(CircleTest, SmallRadiiGiveTheseOutlines) {
    struct Case {
        float radius;
        PixelSet pixels;
    };
    const Case cases[] = {
        {0.0f, {{0, 0}}},
        {0.4f, {{0, 0}}},
        {0.5f, {{0, 0}}},
        {1.0f, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
        {2.0f, mirrored({{0, -2}, {1, -2}, {2, -1}, {2, 0}})},
        {2.5f, mirrored({{0, -2}, {1, -2}, {2, -1}, {2, 0}})},  // ties to even
        {3.0f, mirrored({{0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0}})},
        {5.0f, mirrored({{0, -5}, {1, -5}, {2, -5}, {3, -4}, {4, -3}, {5, -2}, {5, -1}, {5, 0}})},
    };
    ASSERT_EQ(cases[4].pixels.size(), 12u);
    ASSERT_EQ(cases[6].pixels.size(), 16u);
    ASSERT_EQ(cases[7].pixels.size(), 28u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        draw_circle(*s, 100, 100, c.radius, 9);
        EXPECT_EQ(drawn(100, 100), c.pixels);
        for (auto [dx, dy] : c.pixels) EXPECT_EQ(get_pixel(*s, 100 + dx, 100 + dy), 9);
    }
}

TEST_F(CircleTest, LargerRadiiCountDistinctPixels) {
    const std::pair<float, size_t> cases[] = {{24, 136}, {100, 564}, {101, 572}, {3.5f, 24}};
    for (auto [radius, count] : cases) {
        SCOPED_TRACE(radius);
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        draw_circle(*s, 320, 240, radius, 4);
        EXPECT_EQ(drawn().size(), count);
    }
}

TEST_F(CircleTest, CentreIsRoundedAndBecomesTheCursor) {
    s->drawing_colour = 0;
    draw_circle(*s, 10.5f, 21.5f, 0, 6);
    EXPECT_EQ(drawn(), (PixelSet{{10, 22}}));
    EXPECT_EQ(s->graphics_cursor.x, 10);
    EXPECT_EQ(s->graphics_cursor.y, 22);
    EXPECT_EQ(s->drawing_colour, 6);
}

TEST_F(CircleTest, ClippedOutlineIsTheWholeOutlineCutToTheWindow) {
    // The same circle drawn whole in the middle of the screen, shifted and cut.
    struct Case {
        int cx, cy, r;
        ClipWindow clip;
    };
    const Case cases[] = {
        {5, 240, 10, {0, 639, 0, 479}},
        {635, 475, 10, {0, 639, 0, 479}},
        {2, 3, 30, {0, 639, 0, 479}},
        {150, 150, 60, {100, 200, 110, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        s->clip_window = ClipWindow{0, 639, 0, 479};
        draw_circle(*s, 320, 240, float(c.r), 3);
        PixelSet expected;
        for (auto [dx, dy] : drawn(320, 240)) {
            const int x = c.cx + dx, y = c.cy + dy;
            if (x >= c.clip.x_min && x <= c.clip.x_max && y >= c.clip.y_min && y <= c.clip.y_max)
                expected.insert({x, y});
        }
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        s->clip_window = c.clip;
        draw_circle(*s, float(c.cx), float(c.cy), float(c.r), 3);
        EXPECT_EQ(drawn(), expected);
        EXPECT_EQ(s->graphics_cursor.x, c.cx);
        EXPECT_EQ(s->graphics_cursor.y, c.cy);
    }
}

TEST_F(CircleTest, HugeRadiusStaysRoundWhereItCrossesTheScreen) {
    // Centre far off the upper left; the arc near 45 degrees crosses the screen from
    // (121, 479) to (596, 0). Its raster values leave 16 bits long before it gets there.
    const double cx = -20000, cy = -20000, r = 28709;
    draw_circle(*s, float(cx), float(cy), float(r), 12);
    const PixelSet p = drawn();
    std::set<int> rows;
    for (auto [x, y] : p) {
        EXPECT_LE(std::abs(std::hypot(x - cx, y - cy) - r), 1.0) << x << "," << y;
        rows.insert(y);
    }
    EXPECT_EQ(rows.size(), size_t(frame_height));  // unbroken from top to bottom

    // Wholly around the screen: nothing to draw, no failure.
    std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
    draw_circle(*s, 320, 240, 32767, 12);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(CircleTest, ColourRule) {
    const std::pair<int16_t, uint8_t> cases[] = {{-1, 15}, {20, 15}, {0x105, 5}, {0, 0}, {7, 7}};
    for (auto [colour, shown] : cases) {
        SCOPED_TRACE(colour);
        std::memset(s->frame.pixels, 0x22, sizeof s->frame.pixels);
        draw_circle(*s, 50, 50, 1, colour);
        EXPECT_EQ(get_pixel(*s, 51, 50), shown);
        EXPECT_EQ(s->drawing_colour, shown);
    }
}

TEST_F(CircleTest, BadArgumentsFailAfterTheCentreMoved) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float radius;
        int16_t colour;
        int code;
    };
    const Case cases[] = {
        {5, -2, IllegalFunctionCall},
        {-1, 5, IllegalFunctionCall},
        {-0.0f, 5, IllegalFunctionCall},
        {-0.4f, 5, IllegalFunctionCall},
        {nan, 5, IllegalFunctionCall},
        {-nan, 5, IllegalFunctionCall},
        {40000, 5, Overflow},
        {32767.5f, 5, Overflow},
        {inf, 5, Overflow},
        {-inf, 5, IllegalFunctionCall},
        {-1, -2, IllegalFunctionCall},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const int16_t at = int16_t(10 + n++);
        EXPECT_EQ(failure_code(at, 30, c.radius, c.colour), c.code);
        EXPECT_EQ(s->graphics_cursor.x, at);
        EXPECT_EQ(s->graphics_cursor.y, 30);
    }
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(failure_code(320, 240, 32767.4f, 5), 0);  // rounds to 32767, still allowed
}

TEST_F(CircleTest, TextScreenRefusesCircles) {
    set_screen_mode(*s, t, 0);
    EXPECT_EQ(failure_code(10, 10, 3, 5), IllegalFunctionCall);
}

}  // namespace
