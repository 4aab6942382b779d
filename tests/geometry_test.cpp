// The cell size from what the terminal says, and where the sixel picture goes, at sizes
// ordinary and absurd.
#include <gtest/gtest.h>

#include "platform/terminal_view/geometry.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

TEST(Geometry, CellSizeRoundedDownFromTheTextArea) {
    struct Case {
        int columns, rows, area_width, area_height;
        int cell_width, cell_height;
    } cases[] = {
        {120, 45, 724, 589, 6, 13},                             // xterm: a 2-pixel border on each side
        {80, 24, 484, 316, 6, 13},  {80, 24, 640, 480, 8, 20},  // exact
        {80, 24, 40, 480, 0, 0},                                // less than a pixel a cell: unknown
        {80, 24, 0, 0, 0, 0},       {65535, 65535, 999999, 999999, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.area_width) + "x" + std::to_string(c.area_height));
        Geometry g;
        g.columns = c.columns, g.rows = c.rows;
        cell_size_from_area(g, c.area_width, c.area_height);
        EXPECT_EQ(g.cell_width, c.cell_width);
        EXPECT_EQ(g.cell_height, c.cell_height);
        // The area's size answered by the terminal gives the same; its cell size wins.
        Geometry answered;
        answered.columns = c.columns, answered.rows = c.rows;
        TerminalReplies replies;
        replies.area_width = c.area_width, replies.area_height = c.area_height;
        take_cell_size_from_replies(answered, replies);
        EXPECT_EQ(answered.cell_width, c.cell_width);
        replies.cell_width = 9, replies.cell_height = 18;
        take_cell_size_from_replies(answered, replies);
        EXPECT_EQ(answered.cell_width, 9);
        EXPECT_EQ(answered.cell_height, 18);
    }
}

TEST(Geometry, SixelWhereThePictureFitsCentredAboveTheLastRow) {
    struct Case {
        int columns, rows, cell_width, cell_height;
        bool fits;
        int row, column, visible_height;
    } cases[] = {
        {120, 45, 6, 13, true, 4, 7, 480},  // (572 - 480) / 2 / 13, (720 - 640) / 2 / 6
        {80, 24, 6, 13, false, 1, 1, 294},  // 23 * 13 = 299 high: 294 of it, in sixel rows
        {0, 0, 0, 0, false, 1, 1, 480},     // nothing known
        {65535, 65535, 999999, 999999, true, 1, 1, 480},
        {65535, 2, 999999, 999999, true, 1, 1, 480},
        {1, 100, 600, 1, false, 1, 1, 96},  // too narrow, and too low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " cells of " +
                     std::to_string(c.cell_width) + "x" + std::to_string(c.cell_height));
        Geometry g;
        g.columns = c.columns, g.rows = c.rows, g.cell_width = c.cell_width, g.cell_height = c.cell_height;
        EXPECT_EQ(sixel_picture_fits(g), c.fits);
        const int visible = place_sixel_picture(g);
        EXPECT_EQ(visible, c.visible_height);
        if (c.columns < 65535) {
            EXPECT_EQ(g.picture_row, c.row);
            EXPECT_EQ(g.picture_column, c.column);
        }
        EXPECT_GE(g.picture_row, 1);
        EXPECT_GE(g.picture_column, 1);
        EXPECT_LE(g.picture_column, std::max(c.columns, 1));
    }
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
