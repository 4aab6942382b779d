/*
 * Checks the drawing services from the outside in: conversion of float coordinates to device
 * points, clipping to the window, rasterising, line styles, boxes and the failures they raise.
 * Most tests put the cursor at one end, draw to the other and compare the painted pixels with a
 * hand-written list or a closed form. The ScreenState is shared by all calls in a test, so the
 * cursor, drawing colour and line style left by one call are part of what is checked. Pixels pile
 * up as well, which is why the loops clear them before each drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "gfx/lines.h"
#include "gfx/screen.h"
#include "raster_reference.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

namespace {

struct LinesDrawing : ::testing::Test {
    std::unique_ptr<ScreenState> screen = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> text = std::make_unique<TextState>();
    // Bound to *screen, so it must stay declared after it: members are initialised in order of
    // declaration.
    ScreenState& s = *screen;

    void SetUp() override { start(12); }
    // Brings screen and text back to their initial state. Only 12 switches to graphics; with 0 the
    // initial text mode stays, in which the drawing services must fail.
    void start(int mode) {
        init_screen(s);
        init_text(*text);
        if (mode == 12) set_screen_mode(s, *text, 12);
    }
    // A line from (ax, ay) to (bx, by) through the cursor, as the painters draw it.
    void line(int ax, int ay, int bx, int by, int16_t colour = 7, int16_t style = -1) {
        s.graphics_cursor = DevicePoint{int16_t(ax), int16_t(ay)};
        draw_line_to(s, float(bx), float(by), colour, style);
    }
    // Wipes the pixels only; cursor, colour and style keep their values, so a test can still check
    // them afterwards.
    void clear_pixels() {
        for (auto& p : s.frame.pixels) p = 0;
    }
    std::pair<int, int> cursor() const { return {s.graphics_cursor.x, s.graphics_cursor.y}; }
    // Returns the code of the ServiceFailure, or 0 if the action ends normally. The plain function
    // pointer accepts only lambdas without captures, so the screen is passed in as an argument.
    int code_of(void (*action)(ScreenState&)) {
        try {
            action(s);
        } catch (const ServiceFailure& f) {
            return f.code;
        }
        return 0;
    }
};

std::pair<int, int> xy(DevicePoint p) { return {p.x, p.y}; }

// Gives every point the same colour and sorts the list, since it is compared element by element
// with the result of painted().
Pixels at(std::vector<std::pair<int, int>> xy, int colour = 7) {
    Pixels p;
    for (auto [x, y] : xy) p.emplace_back(x, y, colour);
    return sorted(p);
}

struct LineCase {
    const char* name;
    int ax, ay, bx, by;
    std::vector<std::pair<int, int>> pixels;
};

// The step on the minor axis comes early: in the 4 by 1 line y is already 1 at x = 1. The same
// rule begun at the right end would change y at x = 3 instead, so equal pixels both ways show that
// the starting end does not depend on the order of the arguments.
TEST_F(LinesDrawing, RasterGivesTheSamePixelsInBothDirections) {
    const LineCase cases[] = {
        {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"ten by three",
         0,
         0,
         10,
         3,
         {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 3}}},
        {"three by two", 0, 0, 3, 2, {{0, 0}, {1, 1}, {2, 2}, {3, 2}}},
        {"steep", 0, 0, 1, 4, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"zero length", 9, 7, 9, 7, {{9, 7}}},
        {"vertical", 7, 2, 7, 6, {{7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}}},
        {"horizontal", 3, 9, 8, 9, {{3, 9}, {4, 9}, {5, 9}, {6, 9}, {7, 9}, {8, 9}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"rising", 0, 4, 4, 3, {{0, 4}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}},
        {"anti-diagonal", 5, 0, 2, 3, {{5, 0}, {4, 1}, {3, 2}, {2, 3}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_pixels();
        line(c.ax, c.ay, c.bx, c.by);
        EXPECT_EQ(painted(s), at(c.pixels));
        EXPECT_EQ(cursor(), std::make_pair(c.bx, c.by));
        clear_pixels();
        line(c.bx, c.by, c.ax, c.ay);
        EXPECT_EQ(painted(s), at(c.pixels));
        EXPECT_EQ(cursor(), std::make_pair(c.ax, c.ay));
    }
}

// Offsets from -13 to 13 on both axes take in all octants, the axes, the diagonals and the single
// point at 0,0.
TEST_F(LinesDrawing, RasterMatchesTheClosedFormInEveryOctant) {
    for (int dx = -13; dx <= 13; ++dx) {
        for (int dy = -13; dy <= 13; ++dy) {
            SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
            clear_pixels();
            // raster_line has no colour argument and draws with the colour held in the screen.
            set_drawing_colour(s, 9);
            raster_line(s, DevicePoint{300, 200}, DevicePoint{int16_t(300 + dx), int16_t(200 + dy)});
            EXPECT_EQ(painted(s), closed_form_line(300, 200, 300 + dx, 200 + dy, 9));
        }
    }
    // Each pair is a width and a height, measured from the bottom left corner: 639,1 ends at
    // 639,478. These lengths go up to the full window.
    const int long_lines[][2] = {{639, 479}, {479, 479}, {200, 479}, {639, 1}, {1, 479}, {639, 0}};
    for (const auto& l : long_lines) {
        clear_pixels();
        line(0, 479, l[0], 479 - l[1], 3);
        EXPECT_EQ(painted(s), closed_form_line(0, 479, l[0], 479 - l[1], 3));
    }
}

struct ClipCase {
    const char* name;
    int ax, ay, bx, by;
    std::vector<std::pair<int, int>> pixels;
};

// Each case is drawn both ways, so the cut must not depend on which end comes first. The cursor
// ends at the requested point even if that lies outside: the line to 700,240 stops at column 639,
// yet the cursor reads 700.
TEST_F(LinesDrawing, ClipsToTheWindowAndLeavesTheCursorAtTheEndPoint) {
    std::vector<std::pair<int, int>> from_320, whole_row;
    for (int x = 0; x <= 639; ++x) {
        whole_row.emplace_back(x, 240);
        if (x >= 320) from_320.emplace_back(x, 240);
    }
    const ClipCase cases[] = {
        {"one end right of the window", 320, 240, 700, 240, from_320},
        {"across the window", -1, 240, 640, 240, whole_row},
        {"both ends left", -10, -10, -5, 400, {}},
        {"both ends below", 10, 480, 600, 900, {}},
        {"left edge", -2, 0, 3, 5, {{0, 2}, {1, 3}, {2, 4}, {3, 5}}},
        // Left edge to (0, -3), then the top edge at 7.5, rounded to 8 (one exact cut gives 7).
        {"corner in two rounded steps", -4, -4, 10, 1, {{8, 0}, {9, 1}, {10, 1}}},
        // Right edge crossed at y = 2.5, rounded towards the inner end.
        {"half towards the inner end", 644, 5, 634, 0, {{634, 0}, {635, 1}, {636, 1}, {637, 1}, {638, 2}, {639, 2}}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_pixels();
        line(c.ax, c.ay, c.bx, c.by);
        EXPECT_EQ(painted(s), at(c.pixels));
        EXPECT_EQ(cursor(), std::make_pair(c.bx, c.by));
        clear_pixels();
        line(c.bx, c.by, c.ax, c.ay);
        EXPECT_EQ(painted(s), at(c.pixels));
        EXPECT_EQ(cursor(), std::make_pair(c.ax, c.ay));
    }
    // Both ends outside, each cut twice: (-5,-5) goes to (0,-1) then (1,0); (645,485)
    // goes to (639,480) then (638,479).
    DevicePoint a{-5, -5}, b{645, 485};
    ASSERT_TRUE(clip_segment(s, a, b));
    // Puts the left end first, so that the test does not depend on which end comes back in which
    // argument.
    if (a.x > b.x) std::swap(a, b);
    EXPECT_EQ(xy(a), std::make_pair(1, 0));
    EXPECT_EQ(xy(b), std::make_pair(638, 479));
    clear_pixels();
    line(-5, -5, 645, 485);
    // The raster runs between the two cut ends, so its steps follow the line from 1,0 to 638,479
    // and not the slope of the uncut one.
    EXPECT_EQ(painted(s), closed_form_line(1, 0, 638, 479, 7));
}

// draw_segment takes both ends and uses the current colour, so unlike draw_line_to it neither
// needs nor moves the cursor. It clips too: from -2,0 the first visible pixel is 0,2.
TEST_F(LinesDrawing, SegmentLeavesCursorAndColourAlone) {
    s.graphics_cursor = DevicePoint{5, 6};
    set_drawing_colour(s, 4);
    draw_segment(s, DevicePoint{-2, 0}, DevicePoint{3, 5});
    EXPECT_EQ(painted(s), at({{0, 2}, {1, 3}, {2, 4}, {3, 5}}, 4));
    EXPECT_EQ(cursor(), std::make_pair(5, 6));
    EXPECT_EQ(s.drawing_colour, 4);
}

// The top bit belongs to the leftmost pixel and the pattern repeats after 16. With 0x8001, bit 15
// draws column 0, bit 0 draws column 15, and bit 15 comes round again at column 16. Drawing
// backwards gives the same columns.
TEST_F(LinesDrawing, LineStyleRotatesPerPixelFromTheLeftEnd) {
    struct StyleCase {
        uint16_t style;
        std::vector<int> xs;  // drawn columns of the row 0..19
    };
    const StyleCase cases[] = {
        {0xF0F0, {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19}},
        {0x8001, {0, 15, 16}},
        {0x0000, {}},
        {0x7FFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19}},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.style);
        std::vector<std::pair<int, int>> expected;
        for (int x : c.xs) expected.emplace_back(x, 10);
        for (bool backwards : {false, true}) {
            clear_pixels();
            if (backwards) {
                line(19, 10, 0, 10, 7, int16_t(c.style));
            } else {
                line(0, 10, 19, 10, 7, int16_t(c.style));
            }
            EXPECT_EQ(painted(s), at(expected));
            // A style lasts for one line only; afterwards the screen is back to solid.
            EXPECT_EQ(s.line_style, 0xFFFF);
        }
    }
    // A steep line counts along its major axis.
    clear_pixels();
    // 0xCCCC is 1100 repeated, so of the eight rows 0, 1, 4 and 5 are drawn. The bits are used up
    // by row, not by column.
    line(50, 0, 51, 7, 2, int16_t(0xCCCC));
    EXPECT_EQ(painted(s), at({{50, 0}, {50, 1}, {51, 4}, {51, 5}}, 2));
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. This also keeps -32768.5 in range,
// as it rounds to -32768. Converting a point moves the graphics cursor and sets both turtle
// fractions to 128, so it is more than a calculation.
TEST_F(LinesDrawing, ConvertsCoordinatesRoundingTiesToEven) {
    struct Case {
        float in;
        int out;
    };
    const Case cases[] = {{2.5f, 2},  {3.5f, 4},         {-0.5f, 0},         {-1.5f, -2},
                          {0.49f, 0}, {32767.4f, 32767}, {-32768.5f, -32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Values other than 128, so that the check below can see them being reset.
        s.turtle_fraction_x = 3;
        s.turtle_fraction_y = 4;
        const DevicePoint p = to_device_point(s, c.in, 1.0f);
        EXPECT_EQ(std::make_pair(int(p.x), int(p.y)), std::make_pair(c.out, 1));
        EXPECT_EQ(to_device_point(s, 1.0f, c.in).y, c.out);
        EXPECT_EQ(cursor(), std::make_pair(1, c.out));
        EXPECT_EQ(s.turtle_fraction_x, 128);
        EXPECT_EQ(s.turtle_fraction_y, 128);
    }
    // The origin is added to the converted point: 1 + 10 is 11 and 1 - 20 is -19.
    s.view_origin = DevicePoint{10, -20};
    const DevicePoint p = to_device_point(s, 1, 1);
    EXPECT_EQ(std::make_pair(int(p.x), int(p.y)), std::make_pair(11, -19));
}

TEST_F(LinesDrawing, PlotsOnePixelAndMovesTheCursorEvenWhenOutside) {
    plot_point(s, 2.5f, 3.5f, 5);
    EXPECT_EQ(painted(s), at({{2, 4}}, 5));
    plot_point(s, 700, 10, 5);
    EXPECT_EQ(painted(s), at({{2, 4}}, 5));
    EXPECT_EQ(cursor(), std::make_pair(700, 10));
    plot_point(s, 639, 479, -1);  // -1 draws as 15
    EXPECT_EQ(get_pixel(s, 639, 479), 15);
}

// The results agree with taking the low byte and limiting it to 15: 0x0103 gives 3, 20 gives 15,
// and -1 has the low byte 255 and gives 15. The screen keeps the resulting colour, not the
// argument.
TEST_F(LinesDrawing, ColourArgumentRules) {
    struct Case {
        int16_t colour;
        int drawn;
    };
    const Case cases[] = {{-1, 15}, {0, 0}, {9, 9}, {20, 15}, {0x0103, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        clear_pixels();
        // A pixel of another colour lies underneath, so that drawing with colour 0 can be told
        // from drawing nothing.
        set_pixel(s, 1, 1, 6);
        line(1, 1, 1, 1, c.colour);
        EXPECT_EQ(get_pixel(s, 1, 1), c.drawn);
        fill_box(s, 3, 3, 3, 3, c.colour);
        EXPECT_EQ(get_pixel(s, 3, 3), c.drawn);
        EXPECT_EQ(s.drawing_colour, c.drawn);
    }
}

struct BoxCase {
    const char* name;
    float x1, y1, x2, y2;
    int left, top, right, bottom;  // left > right: nothing drawn
};

// The corners are sorted and cut to the window for the fill, but the cursor ends at the second
// corner as given: the box from 700,500 to -3,-3 fills the window and leaves the cursor at -3,-3.
TEST_F(LinesDrawing, FillsBoxesClippedToTheWindow) {
    const BoxCase cases[] = {
        {"corners in any order", 30, 20, 10, 5, 10, 5, 30, 20},
        {"partly outside", 600, 470, 700, 500, 600, 470, 639, 479},
        {"wholly left", -20, 10, -5, 30, 1, 0, 0, 0},
        {"wholly below", 10, 480, 50, 600, 1, 0, 0, 0},
        {"equal corners", 44, 33, 44, 33, 44, 33, 44, 33},
        {"over the whole window", 700, 500, -3, -3, 0, 0, 639, 479},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_pixels();
        // A leftover style must not show in the fill, and the box sets it back to solid even if it
        // lies wholly outside.
        s.line_style = 0x1234;
        fill_box(s, c.x1, c.y1, c.x2, c.y2, 12);
        const Pixels expected = c.left > c.right ? Pixels{} : box_pixels(c.left, c.top, c.right, c.bottom, 12);
        EXPECT_EQ(painted(s), expected);
        EXPECT_EQ(cursor(), std::make_pair(int(c.x2), int(c.y2)));
        EXPECT_EQ(s.line_style, 0xFFFF);
    }
}

TEST_F(LinesDrawing, LineOperationTakesAStartPointAndAKind) {
    const float start[2] = {10, 20};
    line_operation(s, start, 14, 23, 3, int(LineKind::LineSegment), -1);
    EXPECT_EQ(painted(s), closed_form_line(10, 20, 14, 23, 3));
    EXPECT_EQ(cursor(), std::make_pair(14, 23));

    clear_pixels();
    // The box is 4 by 3 pixels. Ten belong to the outline, and 11,21 and 12,21 inside stay empty.
    line_operation(s, start, 13, 22, 4, int(LineKind::BoxOutline), -1);
    EXPECT_EQ(
        painted(s),
        at({{10, 20}, {11, 20}, {12, 20}, {13, 20}, {10, 21}, {13, 21}, {10, 22}, {11, 22}, {12, 22}, {13, 22}}, 4));

    clear_pixels();
    line_operation(s, start, 12, 21, 5, int(LineKind::FilledBox),
                   int16_t(0x8000));  // the style means nothing to a filled box
    EXPECT_EQ(painted(s), box_pixels(10, 20, 12, 21, 5));
    EXPECT_EQ(s.line_style, 0xFFFF);

    for (int kind : {3, -1, 255}) {
        SCOPED_TRACE(kind);
        clear_pixels();
        // Moves the cursor away from the end point, so that 30,40 afterwards can only come from
        // this call.
        s.graphics_cursor = DevicePoint{0, 0};
        try {
            line_operation(s, start, 30, 40, 6, kind, -1);
            ADD_FAILURE() << "no failure";
        } catch (const ServiceFailure& f) {
            EXPECT_EQ(f.code, IllegalFunctionCall);
        }
        EXPECT_EQ(cursor(), std::make_pair(30, 40));  // the points were converted first
        EXPECT_EQ(painted(s), Pixels{});
    }
}

// The limits apply after rounding: 32767.5 is a tie that goes to 32768, one more than 16 signed
// bits hold. NaN and infinity fail in the same way, whichever axis they are on.
TEST_F(LinesDrawing, OutOfRangeCoordinatesOverflow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[] = {32767.5f, -32769.0f, 1e9f, nan, std::numeric_limits<float>::infinity()};
    for (float v : bad) {
        SCOPED_TRACE(v);
        s.graphics_cursor = DevicePoint{1, 2};
        try {
            to_device_point(s, 0, v);
            ADD_FAILURE() << "no failure";
        } catch (const ServiceFailure& f) {
            EXPECT_EQ(f.code, Overflow);
        }
        EXPECT_THROW(draw_line_to(s, v, 5, 7, -1), ServiceFailure);
        EXPECT_THROW(plot_point(s, v, 5, 7), ServiceFailure);
    }
    EXPECT_EQ(painted(s), Pixels{});
}

// The second case just passes: 32000 * 2 has 16 bits and the divisor 2 has 2, which is 14 apart.
// For the differences, 20000 + 20000 is above 32767 and fails, while 12000 + 20000 fits. In the
// last case it is the y difference, -33008, that is too large.
TEST_F(LinesDrawing, ClipQuotientOverflow) {
    struct Case {
        int ax, ay, bx, by;
        bool fails;
    };
    const Case cases[] = {
        // Dividend 32000 * 3 has 17 bits against 2 of the divisor 3: more than 14 apart.
        {-3, -16000, 0, 16000, true},
        {-2, -16000, 0, 16000, false},
        // A difference beyond 16 bits.
        {-20000, 100, 20000, 100, true},
        {-12000, 100, 20000, 100, false},
        {320, 240, 32767, -32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ax) + "," + std::to_string(c.ay));
        clear_pixels();
        s.line_style = 0xFFFF;
        int code = 0;
        try {
            line(c.ax, c.ay, c.bx, c.by, 7, int16_t(0xAAAA));
        } catch (const ServiceFailure& f) {
            code = f.code;
        }
        EXPECT_EQ(code, c.fails ? int(Overflow) : 0);
        // Holds after a failure too, so the 0xAAAA of a failed line does not reach the next one.
        EXPECT_EQ(s.line_style, 0xFFFF);
        if (c.fails) {
            EXPECT_EQ(painted(s), Pixels{});
        }
    }
}

// Here the cursor stays at 5,5: the mode is checked before the points are converted, since
// converting would have moved it.
TEST_F(LinesDrawing, EveryServiceFailsInTextModeBeforeDrawing) {
    start(0);
    s.graphics_cursor = DevicePoint{5, 5};
    const float start_xy[2] = {1, 1};
    EXPECT_EQ(code_of([](ScreenState& t) { plot_point(t, 1, 1, 7); }), IllegalFunctionCall);
    EXPECT_EQ(code_of([](ScreenState& t) { draw_line_to(t, 9, 9, 7, -1); }), IllegalFunctionCall);
    EXPECT_EQ(code_of([](ScreenState& t) { fill_box(t, 1, 1, 9, 9, 7); }), IllegalFunctionCall);
    EXPECT_EQ(code_of([](ScreenState& t) {
                  draw_segment(t, DevicePoint{1, 1}, DevicePoint{9, 9});
              }),
              IllegalFunctionCall);
    try {
        line_operation(s, start_xy, 9, 9, 7, 7, -1);  // the mode is checked before the kind
        ADD_FAILURE() << "no failure";
    } catch (const ServiceFailure& f) {
        EXPECT_EQ(f.code, IllegalFunctionCall);
    }
    EXPECT_EQ(cursor(), std::make_pair(5, 5));
    EXPECT_EQ(painted(s), Pixels{});
}

}  // namespace
