/*
 * Drives paint_lines and paint_squares on a scripted machine and compares pixels, position and
 * graphics cursor with reference shapes. The fixture starts the display; a test then sets fields
 * of the DisplayState and either paints directly or runs a whole frame. The lines painter draws
 * from the cursor to the position and leaves the cursor there, so the cursor carries the chain
 * from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "raster_reference.h"
#include "tests/scripted_machine.h"

namespace {

// Rows of the picture between the status line and the countdown line.
constexpr int first_picture_row = 16;
// The screen has 480 rows, so picture() leaves out 16 at the top and 16 at the bottom.
constexpr int last_picture_row = 463;

struct PainterFixture : ::testing::Test, ScriptedMachine {
    void SetUp() override {
        start_display(*m);
        m->display.delay = 0;  // the scripted clock stands still
    }
    std::pair<int, int> cursor() const { return {m->screen.graphics_cursor.x, m->screen.graphics_cursor.y}; }
    std::pair<float, float> position() const { return {m->display.pos_x, m->display.pos_y}; }
    Pixels picture() const { return painted(m->screen, first_picture_row, last_picture_row); }
};

using LinePainter = PainterFixture;
using SquaresPainter = PainterFixture;

// A coordinate outside 0..639 or 0..479 is moved back by 24: 640 becomes 616 and -1 becomes 23,
// while 639 and 0 stay. Each axis is handled apart, so 663,503 is corrected on both.
TEST_F(LinePainter, EdgeRulesUndoAStepThatLeftTheScreen) {
    struct Case {
        float x, y, want_x, want_y;
    };
    const Case cases[] = {
        {640, 250, 616, 250}, {-1, 250, 23, 250},   {639, 250, 639, 250}, {0, 250, 0, 250},     {250, 480, 250, 456},
        {250, -1, 250, 23},   {250, 479, 250, 479}, {250, 0, 250, 0},     {663, 503, 639, 479},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        DisplayState& d = m->display;
        d.pos_x = c.x;
        d.pos_y = c.y;
        d.first_segment = false;
        d.colour = 4;
        paint_lines(*m);
        EXPECT_EQ(position(), std::make_pair(c.want_x, c.want_y));
        EXPECT_EQ(cursor(), std::make_pair(int(c.want_x), int(c.want_y)));
    }
}

// The position starts at 250,250 but the cursor at 320,240, so the first line runs from the centre
// to a point such as 274,226.
TEST_F(LinePainter, FirstFrameAfterStartUpDrawsColourOneFromTheCentre) {
    EXPECT_EQ(cursor(), std::make_pair(320, 240));
    run_frame(*m);
    const auto [x, y] = position();
    EXPECT_EQ(std::abs(x - 250), 24);
    EXPECT_EQ(std::abs(y - 250), 24);
    EXPECT_EQ(picture(), closed_form_line(320, 240, int(x), int(y), 1));
    EXPECT_EQ(cursor(), std::make_pair(int(x), int(y)));
}

TEST_F(LinePainter, FirstSegmentAfterADisplayChangeIsBlack) {
    DisplayState& d = m->display;
    d.kind = PatternKind::Triangles;
    d.display_start = 0;  // the next frame changes the display
    run_frame(*m);
    ASSERT_EQ(d.kind, PatternKind::Lines);
    EXPECT_FALSE(d.first_segment);
    EXPECT_EQ(picture(), Pixels{});
    const auto first = position();
    EXPECT_EQ(cursor(), std::make_pair(int(first.first), int(first.second)));

    run_frame(*m);
    const auto second = position();
    EXPECT_EQ(picture(), closed_form_line(int(first.first), int(first.second), int(second.first), int(second.second),
                                          int(d.colour)));
}

TEST_F(LinePainter, ChainContinuesFromTheCursor) {
    DisplayState& d = m->display;
    const float walk[][2] = {{274, 226}, {298, 250}, {298, 250}, {274, 274}};
    Pixels expected;
    int from_x = 320, from_y = 240;
    for (int i = 0; i < 4; ++i) {
        d.pos_x = walk[i][0];
        d.pos_y = walk[i][1];
        d.colour = float(3 + i);
        paint_lines(*m);
        // Later segments paint over the shared end point.
        for (const Pixel& p : closed_form_line(from_x, from_y, int(walk[i][0]), int(walk[i][1]), 3 + i)) {
            // Drops the older pixel at this place whatever its colour. At 298,250 the second
            // segment leaves 4, the zero-length third 5 and the fourth 6, so only 6 stays
            // expected.
            std::erase_if(expected, [&](const Pixel& q) {
                return std::get<0>(q) == std::get<0>(p) && std::get<1>(q) == std::get<1>(p);
            });
            expected.push_back(p);
        }
        from_x = int(walk[i][0]);
        from_y = int(walk[i][1]);
    }
    EXPECT_EQ(picture(), sorted(expected));
}

// Both axes go back by 24 to 639,479, where the cursor already is, and a line of no length still
// plots one pixel.
TEST_F(LinePainter, StepUndoneOnBothAxesPlotsOnePixel) {
    DisplayState& d = m->display;
    d.first_segment = true;
    d.pos_x = 639;
    d.pos_y = 479;
    paint_lines(*m);  // black: only moves the cursor to the corner
    EXPECT_EQ(painted(m->screen), Pixels{});
    d.pos_x = 663;
    d.pos_y = 503;
    d.colour = 7;
    paint_lines(*m);
    EXPECT_EQ(painted(m->screen), (Pixels{{639, 479, 7}}));
}

// The square reaches third pixels to each side, so 615 with size 24 spans 607 to 623. The position
// wraps when size would carry it off the screen: 616 + 24 is 640, so x becomes 24; 1 - 2 is
// negative, so y becomes 479 - 2 = 477.
TEST_F(SquaresPainter, FillsAroundTheWrappedPosition) {
    struct Case {
        float x, y, size, colour;
        float want_x, want_y;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {615, 455, 24, 3, 615, 455, 607, 447, 623, 463},   {616, 100, 24, 5, 24, 100, 16, 92, 32, 108},
        {100, 100, 2, 9, 100, 100, 100, 100, 100, 100},    {638, 1, 2, 11, 2, 477, 2, 477, 2, 477},
        {320, 240, 100, 15, 320, 240, 287, 207, 353, 273},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " size " << c.size);
        // Starts afresh, because the whole screen is compared and the previous box would count.
        SetUp();
        DisplayState& d = m->display;
        d.pos_x = c.x;
        d.pos_y = c.y;
        d.size = c.size;
        d.third = std::floor(c.size / 3);
        d.colour = c.colour;
        d.first_segment = true;
        paint_squares(*m);
        EXPECT_EQ(position(), std::make_pair(c.want_x, c.want_y));
        EXPECT_EQ(painted(m->screen), box_pixels(c.left, c.top, c.right, c.bottom, int(c.colour)));
        EXPECT_EQ(cursor(), std::make_pair(c.right, c.bottom));
        EXPECT_TRUE(d.first_segment);
    }
}

}  // namespace
