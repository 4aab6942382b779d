// The program's text found among the pixels, and pictures not taken for text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/terminal_view/text_cells.h"
#include "tests/terminal_view_fixtures.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

TEST(TextCells, PrintedCharactersAreFoundAndPicturesAreNot) {
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memset(s->frame.pixels, 2, sizeof s->frame.pixels);  // green all over
    paint_text(*s, 29, 76, "42", 15, 0);
    paint_text(*s, 0, 0, "0.05", 14, 1);
    paint_text(*s, 10, 10, "A", 0, 15);
    paint_text(*s, 5, 5, "7", 15, 0);
    s->frame.pixels[(5 * 16 + 15) * frame_width + 5 * 8] = 3;  // a third colour: a picture
    paint_text(*s, 6, 6, "\xdb", 15, 0);                       // a full block is no character
    paint_text(*s, 7, 7, "\xb3", 15, 0);                       // nor a line of a box
    for (int y = 8 * 16; y < 9 * 16; ++y) std::memset(s->frame.pixels + y * frame_width + 64, 9, 4);  // half a cell
    TextCells t;
    open_text_cells(t);
    find_text_cells(t, *s, 0, text_grid_rows - 1);
    std::string found;
    for (int r = 0; r < text_grid_rows; ++r)
        for (int c = 0; c < text_grid_columns; ++c)
            if (const GridCharacter& g = t.cells[r][c]; g.character)
                found += std::to_string(r) + "," + std::to_string(c) + ":" + char(g.character) + "/" +
                         std::to_string(g.foreground) + "/" + std::to_string(g.background) + " ";
    EXPECT_EQ(found, "0,0:0/14/1 0,1:./14/1 0,2:0/14/1 0,3:5/14/1 10,10:A/0/15 29,76:4/15/0 29,77:2/15/0 ");
    // Rows found anew: the others keep what they had.
    paint_text(*s, 29, 76, "7", 15, 0);
    find_text_cells(t, *s, 29, 40);
    EXPECT_EQ(t.cells[29][76].character, '7');
    EXPECT_EQ(t.cells[0][0].character, '0');
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
