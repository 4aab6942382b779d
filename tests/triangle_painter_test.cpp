/*
 * Paints one triangle at a time with paint_triangles on a test machine and compares the whole
 * frame with pixels worked out here by a plain row loop. The paint helper loads position, size and
 * colour into the display state; the painter leaves its command text there, and the tests then
 * read that text, the screen and the graphics cursor. SetUp must start the display before the
 * first paint, and pixels stay from one paint to the next until SetUp runs again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "tests/scripted_machine.h"

namespace {

using PixelMap = std::map<std::pair<int, int>, int>;

// The triangle of the given size with its apex at (x, apex_y): outline or solid.
PixelMap triangle(int x, int apex_y, int size, int colour, bool filled) {
    PixelMap p;
    for (int row = 0; row <= size; ++row) {
        const int y = apex_y + row;
        if (filled || row == size) {
            for (int c = x - row; c <= x + row; ++c) p[{c, y}] = colour;
        } else {
            // Row r reaches r pixels to either side of x, so the sides slope at 45 degrees; at row
            // 0 both writes land on the apex.
            p[{x - row, y}] = colour;
            p[{x + row, y}] = colour;
        }
    }
    return p;
}

struct TrianglePainter : ::testing::Test, ScriptedMachine {
    void SetUp() override {
        start_display(*m);
        m->display.kind = PatternKind::Triangles;
    }
    void paint(float x, float y, float size, float colour) {
        DisplayState& d = m->display;
        d.pos_x = x;
        d.pos_y = y;
        d.size = size;
        // Size 13 gives a half of 6, which puts the apex of a triangle centred on 250 at 244.
        d.half = std::floor(size / 2);
        d.colour = colour;
        paint_triangles(*m);
    }
    PixelMap painted() const {
        PixelMap p;
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x)
                if (int c = get_pixel(m->screen, x, y)) p[{x, y}] = c;
        return p;
    }
    std::pair<int, int> cursor() const { return {m->screen.graphics_cursor.x, m->screen.graphics_cursor.y}; }
};

struct TriangleCase {
    float size;
    float colour;
    const char* commands;
    int apex_y;
    bool filled;
};

TEST_F(TrianglePainter, DrawsTheTriangleAroundTheCentreAndFillsLargeOnes) {
    const TriangleCase cases[] = {
        {24, 5, "C 5f 24l 48", 238, true}, {13, 3, "C 3f 13l 26", 244, false},     {14, 9, "C 9f 14l 28", 243, true},
        {1, 1, "C 1f 1l 2", 250, false},   {100, 15, "C 15f 100l 200", 200, true},
    };
    for (const TriangleCase& c : cases) {
        SCOPED_TRACE(c.commands);
        // The framework runs SetUp once per test, so the loop repeats it; otherwise painted()
        // would pick up the previous case's pixels.
        SetUp();
        paint(250, 250, c.size, c.colour);
        EXPECT_EQ(m->display.turtle_commands, c.commands);
        EXPECT_EQ(painted(), triangle(250, c.apex_y, int(c.size), int(c.colour), c.filled));
        // The fill leaves the cursor at its start point; otherwise the left side ends at the apex.
        EXPECT_EQ(cursor(), c.filled ? std::make_pair(250, 252) : std::make_pair(250, c.apex_y));
        EXPECT_EQ(m->screen.drawing_colour, int(c.colour));
    }
}

TEST_F(TrianglePainter, FillStartAlreadyOfTheColourLeavesAnOutline) {
    // The fill starts two pixels below the centre. Finding its own colour there it stops at once,
    // so the inside stays empty.
    set_pixel(m->screen, 250, 252, 5);
    paint(250, 250, 24, 5);
    PixelMap want = triangle(250, 238, 24, 5, false);
    want[{250, 252}] = 5;
    EXPECT_EQ(painted(), want);
}

TEST_F(TrianglePainter, PaintsOverOtherColoursInside) {
    set_pixel(m->screen, 250, 250, 2);
    set_pixel(m->screen, 260, 260, 2);
    paint(250, 250, 24, 5);
    EXPECT_EQ(painted(), triangle(250, 238, 24, 5, true));
}

TEST_F(TrianglePainter, WrapsThePositionFirst) {
    paint(5, 250, 24, 5);
    EXPECT_EQ(m->display.pos_x, 615);
    EXPECT_EQ(painted(), triangle(615, 238, 24, 5, true));
}

TEST_F(TrianglePainter, CommandTextStaysUntilTheNextTriangle) {
    paint(250, 250, 24, 5);
    EXPECT_EQ(m->display.turtle_commands, "C 5f 24l 48");
    paint(300, 300, 20, 6);
    EXPECT_EQ(m->display.turtle_commands, "C 6f 20l 40");
    PixelMap want = triangle(250, 238, 24, 5, true);
    // merge keeps the existing entry where keys collide, but nothing collides here: the first
    // triangle covers rows 238 to 262, the second 290 to 310.
    want.merge(triangle(300, 290, 20, 6, true));
    EXPECT_EQ(painted(), want);
}

}  // namespace
