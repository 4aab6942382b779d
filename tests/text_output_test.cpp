/*
 * Drives the text output functions on a real screen and text state and checks the cursor, the
 * pixels, the character cells and what reaches a scripted console. Tests first choose graphics
 * mode 12 or text mode 0, since the number of rows, the scrolling window and the console output
 * depend on it. In graphics mode results are read back as pixels, in text mode as code and
 * attribute cells. Console output is gathered in the text state and appears on the scripted
 * platform once pass_console is called, so tests call that before looking. Rows and columns count
 * from 1.
 */
#include "text/text_output.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/failure.h"
#include "gfx/screen.h"
#include "tests/dirty_rect.h"
#include "tests/scripted_platform.h"
#include "text/font.h"
#include "text/screen_mode.h"

namespace {

// The fixture is built anew for each test, so the screen, text state and console start from their
// initial values.
struct TextFixture : ::testing::Test {
    std::unique_ptr<ScreenState> s = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> t = std::make_unique<TextState>();
    ScriptedPlatform sp;

    void SetUp() override {
        init_scripted(sp);
        init_screen(*s);
        init_text(*t);
    }
    void graphics() { set_screen_mode(*s, *t, 12); }
    void text_screen() {
        set_screen_mode(*s, *t, 12);
        set_screen_mode(*s, *t, 0);
    }
    void at(int row, int column) { locate_text(*t, *s, row, column); }
    // Column 81 is a legal reading: it means that column 80 was filled and the wrap is still to
    // come.
    void expect_cursor(int row, int column) {
        EXPECT_EQ(t->row, row);
        EXPECT_EQ(t->column, column);
    }
    uint8_t px(int x, int y) const { return get_pixel(*s, x, y); }
    void fill_frame(uint8_t colour) { std::memset(s->frame.pixels, colour, sizeof s->frame.pixels); }
    // A picture in which every pixel row differs from its neighbours.
    void stripe_frame() {
        // The colours run from 1 to 15, so a row blanked to 0 always shows. A scroll by 16 rows
        // shifts the pattern by 48, which is 3 modulo 15, so moved rows also differ from what
        // stood there.
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x) s->frame.pixels[y * frame_width + x] = uint8_t(1 + (x + 3 * y) % 15);
    }
    // The cell (row, column) shows `glyph` (16 bytes) in colour 15 on 0.
    bool cell_shows(int row, int column, const unsigned char* glyph) const {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                // Bit 7 of a glyph byte is the leftmost pixel. Clear bits must be 0, not merely
                // different from 15, so a glyph drawn without its background fails over a filled
                // frame.
                const uint8_t want = (glyph[y] >> (7 - x)) & 1 ? 15 : 0;
                if (px((column - 1) * 8 + x, (row - 1) * 16 + y) != want) return false;
            }
        return true;
    }
    bool cell_shows(int row, int column, uint8_t code) const { return cell_shows(row, column, font_8x16[code]); }
    // Cells lie row after row, 80 to a row: row 25, column 80 is index 24 * 80 + 79 = 1999.
    const TextCell& cell(int row, int column) const { return t->cells[(row - 1) * 80 + (column - 1)]; }
};

struct LocateCase {
    int mode;
    int row;
    int column;
    bool accepted;
};

TEST_F(TextFixture, LocateAcceptsAndRefusesRowsAndColumns) {
    // Mode 12 takes rows 1 to 30 and mode 0 rows 1 to 25, both with columns 1 to 80. Row 30 in
    // mode 12 lies below the scrolling window but can still be reached by locating.
    const LocateCase cases[] = {
        {12, 30, 76, true}, {12, 1, 1, true},   {12, 29, 80, true},  {12, 31, 1, false}, {12, 0, 5, false},
        {12, 1, 0, false},  {12, 1, 81, false}, {12, 256, 1, false}, {12, -1, 1, false}, {0, 25, 1, true},
        {0, 24, 80, true},  {0, 26, 1, false},  {0, 30, 76, false},  {0, 1, 81, false},
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " (" << c.row << ", " << c.column << ")");
        c.mode == 12 ? graphics() : text_screen();
        // A known place other than the home position, so that a refused call can be seen to leave
        // the cursor alone.
        at(3, 7);
        std::vector<uint8_t> before(s->frame.pixels, s->frame.pixels + sizeof s->frame.pixels);
        if (c.accepted) {
            locate_text(*t, *s, c.row, c.column);
            expect_cursor(c.row, c.column);
        } else {
            // Caught by hand rather than with EXPECT_THROW, because the failure's code is checked
            // as well.
            try {
                locate_text(*t, *s, c.row, c.column);
                ADD_FAILURE() << "accepted";
            } catch (const ServiceFailure& f) {
                EXPECT_EQ(f.code, IllegalFunctionCall);
            }
            expect_cursor(3, 7);
        }
        // Moving the cursor draws nothing, whether accepted or refused.
        EXPECT_EQ(0, std::memcmp(before.data(), s->frame.pixels, before.size()));
    }
}

// An absent row or column keeps the current one, so each can be changed alone.
TEST_F(TextFixture, LocateKeepsAnAbsentArgument) {
    graphics();
    at(4, 9);
    locate_text(*t, *s, std::nullopt, 20);
    expect_cursor(4, 20);
    locate_text(*t, *s, 30, std::nullopt);
    expect_cursor(30, 20);
}

TEST_F(TextFixture, LocateCursorArguments) {
    graphics();
    // Stored before the row is checked, and kept when the row then fails.
    EXPECT_THROW(locate_text(*t, *s, 31, 1, 1, 5, 7), ServiceFailure);
    EXPECT_TRUE(t->cursor_visible);
    EXPECT_EQ(t->cursor_first_line, 5);
    EXPECT_EQ(t->cursor_last_line, 7);
    expect_cursor(1, 1);

    locate_text(*t, *s, std::nullopt, std::nullopt, 0, 9);  // a first without a last is both
    EXPECT_FALSE(t->cursor_visible);
    EXPECT_EQ(t->cursor_first_line, 9);
    EXPECT_EQ(t->cursor_last_line, 9);

    struct Refused {
        std::optional<int> visible, first, last;
    } refused[] = {{2, {}, {}}, {{}, 32, {}}, {{}, 0, 32}, {{}, {}, 3}, {256, {}, {}}, {{}, -1, {}}};
    for (const Refused& r : refused) {
        try {
            locate_text(*t, *s, 2, 2, r.visible, r.first, r.last);
            ADD_FAILURE() << "accepted";
        } catch (const ServiceFailure& f) {
            EXPECT_EQ(f.code, IllegalFunctionCall);
        }
        expect_cursor(1, 1);
    }
    // Out of 0..255 is refused before anything is stored.
    EXPECT_THROW(locate_text(*t, *s, 1, 1, 1, 300), ServiceFailure);
    // Still 0 from the earlier call although this one passed 1: the 300 is found before the
    // visible argument is stored.
    EXPECT_FALSE(t->cursor_visible);
}

// Filling column 80 leaves the cursor at 81 on the same row instead of wrapping. A line end from
// there goes to the next row just once, without an empty row between, and a further character
// wraps first and then lands in column 1.
TEST_F(TextFixture, EightyColumnsLeaveAPendingWrap) {
    graphics();
    at(5, 1);
    print_text(*t, *s, std::string(80, 'X'), PrintEnding::Stay);
    expect_cursor(5, 81);
    EXPECT_TRUE(cell_shows(5, 80, 'X'));
    output_line_end(*t, *s);
    expect_cursor(6, 1);

    at(7, 1);
    print_text(*t, *s, std::string(80, 'Y') + "Z", PrintEnding::Stay);
    expect_cursor(8, 2);
    EXPECT_TRUE(cell_shows(8, 1, 'Z'));
    EXPECT_TRUE(cell_shows(7, 80, 'Y'));
}

// The parameter is the row from which the line end is given.
class GraphicsScroll : public TextFixture, public ::testing::WithParamInterface<int> {};

TEST_P(GraphicsScroll, LineEndScrollsRowsOneTo29Only) {
    graphics();
    stripe_frame();
    std::vector<uint8_t> old(s->frame.pixels, s->frame.pixels + sizeof s->frame.pixels);
    int x0, y0, x1, y1;
    // Takes the area left over from the mode change, so that the one read after the line end
    // belongs to the scroll.
    take_dirty(s->frame, x0, y0, x1, y1);
    at(GetParam(), 10);
    output_line_end(*t, *s);
    expect_cursor(29, 1);
    for (int y = 0; y < frame_height; ++y) {
        const uint8_t* row = &s->frame.pixels[y * frame_width];
        // Starts as zeros, which is what pixel rows 448 to 463, the emptied text row 29, must
        // hold. Rows above take the old row 16 further down, so 447 gets the old 463, and from 464
        // on text row 30 stays as it was.
        std::vector<uint8_t> want(frame_width);
        if (y < 448)
            std::memcpy(want.data(), &old[(y + 16) * frame_width], frame_width);
        else if (y >= 464)
            std::memcpy(want.data(), &old[y * frame_width], frame_width);
        ASSERT_EQ(0, std::memcmp(row, want.data(), frame_width)) << "pixel row " << y;
    }
    ASSERT_TRUE(take_dirty(s->frame, x0, y0, x1, y1));
    // The dirty area must reach at least from 0 to 463; a larger one is accepted.
    EXPECT_LE(y0, 0);
    EXPECT_GE(y1, 463);
}

// Row 29 is the last of the window and row 30 lies below it. From either one the window scrolls
// and the cursor ends on row 29.
INSTANTIATE_TEST_SUITE_P(Text, GraphicsScroll, ::testing::Values(29, 30));

TEST_F(TextFixture, TextScreenScrollKeepsRow25) {
    for (int from_row : {24, 25}) {
        SCOPED_TRACE(from_row);
        text_screen();
        // The code tells the row and the attribute the column. After one scroll row r must hold 65
        // + r, the code of the row below, while row 24 is blank and row 25 keeps 89.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) t->cells[(r - 1) * 80 + c - 1] = TextCell{uint8_t(64 + r), uint8_t(c % 16)};
        at(from_row, 3);
        output_line_end(*t, *s);
        expect_cursor(24, 1);
        for (int r = 1; r <= 23; ++r) {
            EXPECT_EQ(cell(r, 1).code, 65 + r);
            EXPECT_EQ(cell(r, 80).attribute, 0);
        }
        for (int c = 1; c <= 80; ++c) {
            EXPECT_EQ(cell(24, c).code, 32);
            EXPECT_EQ(cell(24, c).attribute, 7);
            EXPECT_EQ(cell(25, c).code, 64 + 25);
            EXPECT_EQ(cell(25, c).attribute, c % 16);
        }
    }
}

// The frame is filled with 9 so that a blank has to paint its cell to pass. Column 76 starts at x
// = 75 * 8 = 600, so the A covers 600 to 607 and the two blanks 608 to 623. Printing must also
// leave the graphics cursor at the centre.
TEST_F(TextFixture, GlyphCellsAreOpaqueAndTouchNothingElse) {
    graphics();
    fill_frame(9);
    at(30, 76);
    print_text(*t, *s, "A", PrintEnding::Stay);
    EXPECT_TRUE(cell_shows(30, 76, 'A'));
    print_text(*t, *s, "  ", PrintEnding::Stay);
    expect_cursor(30, 79);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const bool inside = x >= 600 && x <= 623 && y >= 464;
            if (x >= 600 && x <= 607 && y >= 464) continue;  // the 'A'
            ASSERT_EQ(px(x, y), inside ? 0 : 9) << x << "," << y;
        }
    EXPECT_EQ(s->graphics_cursor.x, 320);
    EXPECT_EQ(s->graphics_cursor.y, 240);
}

// The glyphs drawn are those of the platform's font file (PSF1: 4-byte header, 256 x 16 bytes).
TEST_F(TextFixture, GlyphPixelsMatchTheFontFile) {
    gzFile in = gzopen(KORVELL_FONT_FILE, "rb");
    ASSERT_NE(in, nullptr);
    std::vector<unsigned char> data(4 + 256 * 16);
    // Kept as an int because gzread returns -1 on an error.
    const int got = gzread(in, data.data(), unsigned(data.size()));
    gzclose(in);
    ASSERT_EQ(got, int(data.size()));
    ASSERT_EQ(data[0], 0x36);
    ASSERT_EQ(data[1], 0x04);
    graphics();
    fill_frame(4);
    const uint8_t codes[] = {'A', 'F', 0xDB, 0x03};
    int column = 10;
    for (uint8_t code : codes) {
        // Code 3 is drawn as a picture here, not obeyed as a control code, and drawing leaves the
        // text cursor at home, as checked after the loop.
        draw_glyph(*t, *s, 12, column, code);
        EXPECT_TRUE(cell_shows(12, column, &data[4 + code * 16])) << int(code);
        column += 2;
    }
    expect_cursor(1, 1);
}

// From column 78 three columns are left, so "ABCD" moves whole to the next row. From 77 four are
// left and "WXYZ" just fits, leaving the wrap pending at 81.
TEST_F(TextFixture, FitCheckEndsTheLineOnlyWhenTheItemDoesNotFit) {
    graphics();
    at(5, 78);
    print_text(*t, *s, "ABCD", PrintEnding::Stay);
    expect_cursor(6, 5);
    EXPECT_TRUE(cell_shows(6, 1, 'A'));
    EXPECT_TRUE(cell_shows(5, 78, ' '));

    at(5, 77);
    print_text(*t, *s, "WXYZ", PrintEnding::Stay);
    expect_cursor(5, 81);
    EXPECT_TRUE(cell_shows(5, 80, 'Z'));

    // From column 1 no line end precedes even a long item; an empty item never gets one.
    at(10, 1);
    // 80 characters fill row 10 and 20 go to row 11, so the cursor stands at column 21.
    print_text(*t, *s, std::string(100, 'Q'), PrintEnding::Stay);
    expect_cursor(11, 21);
    at(10, 81 - 1);
    output_char(*t, *s, 'R');
    // A length of 0 fits even at column 81, so the pending wrap stays pending.
    fit_check(*t, *s, 0);
    expect_cursor(10, 81);
}

TEST_F(TextFixture, EmptyTextWithLineEndIsJustALineEnd) {
    graphics();
    stripe_frame();
    std::vector<uint8_t> old(s->frame.pixels, s->frame.pixels + sizeof s->frame.pixels);
    at(3, 1);
    print_text(*t, *s, "", PrintEnding::LineEnd);
    expect_cursor(4, 1);
    EXPECT_EQ(0, std::memcmp(old.data(), s->frame.pixels, old.size()));
}

// Zones start at columns 1, 15, 29, 43 and 57. After "AB" the cursor is at 3 and 12 blanks bring
// it to 15. A zone at 71 would run to column 84, so a line end takes its place.
TEST_F(TextFixture, NextZoneGoesToTheNextFourteenColumnZone) {
    graphics();
    at(2, 1);
    print_text(*t, *s, "AB", PrintEnding::NextZone);
    expect_cursor(2, 15);
    print_text(*t, *s, "", PrintEnding::NextZone);  // already at a zone: a whole zone of blanks
    expect_cursor(2, 29);
    at(2, 60);  // 11 blanks + 14 columns do not fit in the 21 left
    print_text(*t, *s, "", PrintEnding::NextZone);
    expect_cursor(3, 1);
}

// Tab stops are columns 1, 9, 17 and so on up to 81, and a tab fills the way there with blanks.
// Codes 13 and 10 each make a full line end, even directly after one another.
TEST_F(TextFixture, ControlCodes) {
    graphics();
    fill_frame(9);
    at(5, 1);
    output_char(*t, *s, 9);
    expect_cursor(5, 9);
    EXPECT_TRUE(cell_shows(5, 8, ' '));
    output_char(*t, *s, 9);  // at a tab stop: a full stop further
    expect_cursor(5, 17);
    at(5, 80);
    output_char(*t, *s, 9);  // column 81 is a tab stop too
    expect_cursor(5, 81);

    at(5, 5);
    output_char(*t, *s, 13);
    expect_cursor(6, 1);
    output_char(*t, *s, 10);
    expect_cursor(7, 1);

    // Cursor moves stay inside the window and draw nothing.
    std::vector<uint8_t> old(s->frame.pixels, s->frame.pixels + sizeof s->frame.pixels);
    // Codes 28, 29, 30 and 31 move right, left, up and down. At an edge of the window they stay
    // put instead of wrapping or scrolling: down from row 29 does not enter row 30.
    at(1, 80);
    output_char(*t, *s, 28);
    expect_cursor(1, 80);
    output_char(*t, *s, 29);
    expect_cursor(1, 79);
    output_char(*t, *s, 30);
    expect_cursor(1, 79);
    output_char(*t, *s, 31);
    expect_cursor(2, 79);
    at(29, 1);
    output_char(*t, *s, 31);
    output_char(*t, *s, 29);
    expect_cursor(29, 1);
    output_char(*t, *s, 28);
    expect_cursor(29, 2);
    // Code 11 goes home without clearing, unlike 12 further down, and 7 is the bell.
    output_char(*t, *s, 11);
    expect_cursor(1, 1);
    output_char(*t, *s, 7);
    EXPECT_EQ(0, std::memcmp(old.data(), s->frame.pixels, old.size()));
    pass_console(sp, *t);
    EXPECT_EQ(sp.console, "");

    at(20, 20);
    output_char(*t, *s, 12);
    expect_cursor(1, 1);
    // The frame was filled with 9, so code 12 must have cleared all of it, row 30 included.
    for (uint8_t p : s->frame.pixels) ASSERT_EQ(p, 0);
}

TEST_F(TextFixture, ModeResetsSetTheWindowAndColours) {
    graphics();
    // In graphics mode the window ends one row above the last row, at 29 of 30; text mode keeps
    // the same gap with 24 of 25.
    EXPECT_EQ(t->window_top, 1);
    EXPECT_EQ(t->window_bottom, 29);
    EXPECT_EQ(t->last_row, 30);
    EXPECT_EQ(t->text_colour, 15);
    EXPECT_EQ(t->blank_attribute, 0);
    expect_cursor(1, 1);
    for (uint8_t p : s->frame.pixels) ASSERT_EQ(p, 0);

    at(30, 40);
    clear_screen(*s, *t);
    expect_cursor(1, 1);
    pass_console(sp, *t);
    EXPECT_EQ(sp.console_clears, 0);

    // A leftover cell, which the change to text mode has to replace by a blank with attribute 7
    // along with the rest.
    t->cells[5] = TextCell{'Z', 0x1F};
    at(20, 3);
    set_screen_mode(*s, *t, 0);
    EXPECT_EQ(t->window_bottom, 24);
    EXPECT_EQ(t->last_row, 25);
    EXPECT_EQ(t->text_attribute, 7);
    EXPECT_EQ(t->blank_attribute, 7);
    expect_cursor(1, 1);
    for (const TextCell& c : t->cells) {
        ASSERT_EQ(c.code, 32);
        ASSERT_EQ(c.attribute, 7);
    }
    pass_console(sp, *t);
    EXPECT_EQ(sp.console, "");  // the blanks of a mode change are not printed
}

TEST_F(TextFixture, TextScreenIsMirroredOnTheConsole) {
    text_screen();
    print_text(*t, *s, "KORVELL", PrintEnding::LineEnd);
    pass_console(sp, *t);
    EXPECT_EQ(sp.console, "KORVELL\n");
    EXPECT_EQ(cell(1, 1).code, 'K');
    EXPECT_EQ(cell(1, 7).code, 'L');
    EXPECT_EQ(cell(1, 7).attribute, 7);
    expect_cursor(2, 1);

    // The scripted console accumulates, so the first line is dropped before the next comparison.
    sp.console.clear();
    const char line[] = {char(132), char(0xDB), char(1), ' ', 0};
    print_text(*t, *s, line, PrintEnding::Stay);
    output_char(*t, *s, 7);
    output_char(*t, *s, 28);
    pass_console(sp, *t);
    // Codes 132, 219 and 1 arrive as UTF-8 and the bell as itself, while the cursor move 28 sends
    // nothing. The cell below still holds the code page value 132.
    EXPECT_EQ(sp.console, "ä█☺ \a");
    EXPECT_EQ(cell(2, 1).code, 132);

    clear_screen(*s, *t);
    pass_console(sp, *t);
    // Clearing reaches the console as a clear of its own, counted apart from the text; in graphics
    // mode the count stays 0.
    EXPECT_EQ(sp.console_clears, 1);
    expect_cursor(1, 1);
    EXPECT_EQ(cell(1, 1).code, 32);
}

TEST_F(TextFixture, GraphicsScreenWritesNothingToTheConsole) {
    graphics();
    print_text(*t, *s, "KORVELL", PrintEnding::LineEnd);
    pass_console(sp, *t);
    EXPECT_EQ(sp.console, "");
}

// Code 0 becomes a space, and codes such as 1, 31 and 127 become their pictures instead of control
// characters. Code 255 is a no-break space, not a plain one.
TEST(Text, Cp437ToUtf8) {
    const struct {
        uint8_t code;
        const char* utf8;
    } cases[] = {{0, " "},   {1, "☺"},   {31, "▼"},  {'A', "A"}, {'~', "~"},     {127, "⌂"},
                 {128, "Ç"}, {132, "ä"}, {158, "₧"}, {176, "░"}, {201, "╔"},     {219, "█"},
                 {224, "α"}, {227, "π"}, {253, "²"}, {254, "■"}, {255, "\u00A0"}};
    for (const auto& c : cases) {
        char utf8[4];
        // The length returned by encode_utf8 bounds the string, so the buffer needs no terminator;
        // four bytes hold the longest UTF-8 sequence.
        EXPECT_EQ(std::string(utf8, encode_utf8(cp437_to_unicode(c.code), utf8)), c.utf8) << int(c.code);
    }
}

}  // namespace
