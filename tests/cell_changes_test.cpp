// The escape sequences that bring a terminal's cells up to date, within a budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal_view/cell_changes.h"
#include "tests/terminal_view_fixtures.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

CellPicture picture(int columns, int rows, uint32_t character, uint32_t fg, uint32_t bg) {
    CellPicture p;
    resize_cells(p, columns, rows);
    std::fill(p.characters.begin(), p.characters.end(), character);
    std::fill(p.foreground.begin(), p.foreground.end(), fg);
    std::fill(p.background.begin(), p.background.end(), bg);
    return p;
}

TEST(CellChanges, OnlyTheChangedSpanOfEachRow) {
    const CellPicture unknown = picture(3, 2, 0, 0, 0);
    const CellPicture dark = picture(3, 2, ' ', 0, 0);
    CellPicture one = dark;
    one.characters[4] = 0x2580, one.foreground[4] = 12, one.background[4] = 1;  // row 2, column 2
    CellPicture two = one;
    two.characters[0] = 0x2588, two.foreground[0] = 0xFF8000, two.background[0] = 0xFF8000;
    struct Case {
        const char* what;
        const CellPicture *shown, *next;
        ColourMode mode;
        std::string expected;
    } cases[] = {
        {"unknown: all", &unknown, &dark, ColourMode::Sixteen, "\x1b[5;10H\x1b[40m   \x1b[6;10H   "},
        {"the same: nothing", &dark, &dark, ColourMode::Sixteen, ""},
        {"one cell, bright colours", &dark, &one, ColourMode::Sixteen, "\x1b[6;11H\x1b[94;41m\xe2\x96\x80"},
        {"one cell, 256 colours", &dark, &one, ColourMode::Palette256, "\x1b[6;11H\x1b[38;5;12;48;5;1m\xe2\x96\x80"},
        {"a full block needs no background", &one, &two, ColourMode::Direct,
         "\x1b[5;10H\x1b[38;2;255;128;0m\xe2\x96\x88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        CellPicture shown = *c.shown;
        int start_row = 0;
        EXPECT_TRUE(write_cell_changes(shown, *c.next, c.mode, 5, 10, out, SIZE_MAX, start_row));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(cells_of(shown, 0, 1), cells_of(*c.next, 0, 1));
    }
}

TEST(CellChanges, ABudgetSendsSomeRowsAndTheNextCallTheRest) {
    const CellPicture next = picture(4, 5, 0x2580, 9, 2);
    CellPicture shown = picture(4, 5, 0, 0, 0);
    int start_row = 3;  // where the last present stopped
    std::vector<std::string> sent;
    for (int call = 0; call < 10; ++call) {
        std::string out;
        const bool all = write_cell_changes(shown, next, ColourMode::Sixteen, 1, 1, out, 1, start_row);
        sent.push_back(out);
        if (all) break;
    }
    // One row a call, from row 4 on and round.
    ASSERT_EQ(sent.size(), 5u);
    const char* rows[] = {"\x1b[4;1H", "\x1b[5;1H", "\x1b[1;1H", "\x1b[2;1H", "\x1b[3;1H"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sent[i].rfind(rows[i], 0), 0u) << i << ": " << sent[i].substr(1);
    EXPECT_EQ(cells_of(shown, 0, 4), cells_of(next, 0, 4));
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
