#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "gfx/circle.h"
#include "gfx/region_fill.h"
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

// A disc is the circle and the fill from its centre: the two services side by side on two
// copies of one screen, compared whole (pixels, changed parts, cursor, colours) after each.
struct DiscAgainstServicesTest : ::testing::Test {
    std::unique_ptr<ScreenState> disc = std::make_unique<ScreenState>();
    std::unique_ptr<ScreenState> services = std::make_unique<ScreenState>();
    FillSpans disc_spans, service_spans;
    TextState t;
    std::mt19937 random{2026};
    void SetUp() override {
        init_screen(*disc);
        init_text(t);
        set_screen_mode(*disc, t, 12);
        *services = *disc;
    }
    template <class Call>
    static int failure_of(Call call) {
        try {
            call();
        } catch (const ServiceFailure& f) {
            return f.code;
        }
        return 0;
    }
    void paint(float cx, float cy, float radius, int16_t colour) {
        const int a = failure_of([&] { draw_disc(*disc, disc_spans, cx, cy, radius, colour); });
        const int b = failure_of([&] {
            draw_circle(*services, cx, cy, radius, colour);
            fill_region(*services, service_spans, cx, cy, colour, -1);
        });
        EXPECT_EQ(a, b);
        EXPECT_TRUE(*disc == *services);
    }
    // Both screens' pixels: any colour but `unlike` (-1: any colour at all).
    void scatter(int unlike) {
        for (uint8_t& p : disc->frame.pixels) {
            p = uint8_t(random() % 16);
            if (p == unlike) p = uint8_t((p + 1) % 16);
        }
        std::memcpy(services->frame.pixels, disc->frame.pixels, sizeof disc->frame.pixels);
    }
};

TEST_F(DiscAgainstServicesTest, EveryRadiusThatFitsOnAPictureWithoutItsColour) {
    for (int r = 0; r <= 239; ++r) {
        SCOPED_TRACE(r);
        scatter(7);
        paint(320, 240 + float(r % 2), float(r), 7);
        if (HasFailure()) return;
    }
}

TEST_F(DiscAgainstServicesTest, DiscsOverEachOtherAcrossTheEdgesAndInViews) {
    const float awkward_radii[] = {-1, -0.0f, std::numeric_limits<float>::quiet_NaN(), 40000, 0.5f, 2.5f, 239.5f, 300};
    const int16_t awkward_colours[] = {-1, 0, 20, 0x105, -2};
    scatter(-1);
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        const unsigned pick = random() % 100;
        if (pick < 3) {
            // A view, or the whole screen again.
            const int16_t x0 = int16_t(random() % 300), y0 = int16_t(random() % 200);
            const ClipWindow w =
                pick == 0 ? ClipWindow{0, 639, 0, 479}
                          : ClipWindow{x0, int16_t(x0 + 40 + random() % 300), y0, int16_t(y0 + 40 + random() % 240)};
            disc->clip_window = services->clip_window = w;
        }
        const float cx = float(int(random() % 720) - 40), cy = float(int(random() % 560) - 40);
        const float radius = pick % 10 == 7 ? awkward_radii[random() % 8] : float(random() % 90);
        const int16_t colour = pick % 10 == 8 ? awkward_colours[random() % 5] : int16_t(1 + random() % 15);
        if (pick >= 3 && pick < 30 && radius >= 1 && radius < 90) {
            // A speck or two of its colour somewhere in its box: inside it, on its outline or
            // just outside.
            for (unsigned k = 0; k <= random() % 2; ++k) {
                const int x = int(cx) + int(random() % (2 * unsigned(radius) + 1)) - int(radius);
                const int y = int(cy) + int(random() % (2 * unsigned(radius) + 1)) - int(radius);
                if (x < 0 || x >= frame_width || y < 0 || y >= frame_height) continue;
                disc->frame.pixels[y * frame_width + x] = services->frame.pixels[y * frame_width + x] = uint8_t(colour);
            }
        }
        paint(cx, cy, radius, colour);
        if (HasFailure()) return;
    }
}

TEST_F(DiscAgainstServicesTest, TextScreenRefusesDiscs) {
    set_screen_mode(*disc, t, 0);
    *services = *disc;
    paint(10, 10, 3, 5);
    EXPECT_EQ(failure_of([&] { draw_disc(*disc, disc_spans, 10, 10, 3, 5); }), IllegalFunctionCall);
}

}  // namespace
