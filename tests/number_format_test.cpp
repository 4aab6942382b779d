/*
 * Checks how floats become text, from the bottom up. A value is first split into sign, decimal
 * digits and exponent, then rounded to a number of digits, and then laid out either in a picture
 * field or in free format. The later tests print through the text screen and look at the console,
 * the cells or the font pixels, so they also cover wrapping and scrolling. Values that cannot be
 * shown raise a ServiceFailure, and several tests check its code.
 */
#include "text/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/failure.h"
#include "gfx/screen.h"
#include "tests/scripted_platform.h"
#include "text/font.h"
#include "text/screen_mode.h"

namespace {

// Takes the length from count, so the digits need no terminator.
std::string digits_of(const DecimalDigits& d) { return std::string(d.digits, d.count); }

struct NumberCase {
    float value;
    const char* text;
};

// Builds a field from a picture that holds nothing but # and at most one point: "#.##" gives one
// position before the point and two decimals. It goes straight to format_field, without the search
// for literals that print_formatted does.
std::string through(const char* picture_field, float value) {
    PictureField f;
    bool point = false;
    for (const char* p = picture_field; *p; ++p) {
        if (*p == '.') {
            point = true;
        } else {
            ++(point ? f.decimals : f.before_point);
        }
    }
    // Kept apart from decimals, because "##." has a point but no decimals and must still print it.
    f.has_point = point;
    return format_field(f, value);
}

// The digits form a whole number to be scaled by ten to the exponent: 0.125 is 125 and -3. Zeros
// at the end move into the exponent, so 100 is 1 and 2. At most 16 digits are kept, and negative
// zero loses its sign.
TEST(Number, DecimalDigitsAreExact) {
    const struct {
        float value;
        char sign;
        const char* digits;
        int exponent;
    } cases[] = {
        {0.1f, ' ', "1000000014901161", -16},
        {24.0f, ' ', "24", 0},
        {100.0f, ' ', "1", 2},
        {-24.0f, '-', "24", 0},
        {0.0f, ' ', "0", 0},
        {-0.0f, ' ', "0", 0},
        {0.125f, ' ', "125", -3},
        {9.995f, ' ', "9994999885559082", -15},
        {std::numeric_limits<float>::max(), ' ', "3402823466385289", 23},
        {std::numeric_limits<float>::denorm_min(), ' ', "1401298464324817", -60},
        {16777216.0f, ' ', "16777216", 0},
    };
    for (const auto& c : cases) {
        const DecimalDigits d = to_decimal_digits(c.value);
        EXPECT_EQ(d.sign, c.sign) << c.value;
        EXPECT_EQ(digits_of(d), c.digits) << c.value;
        EXPECT_EQ(d.exponent, c.exponent) << c.value;
    }
}

// keep counts digits from the left, and ties go up: 0.125 to two digits is 0.13. A carry can
// lengthen the number, as 999.5 to three digits becomes 1 with exponent 3. Keeping no digits can
// still give 1, as for 0.5.
TEST(Number, RoundDigitsHalfUp) {
    const struct {
        float value;
        int keep;
        const char* digits;
        int exponent;
    } cases[] = {
        {0.5f, 0, "1", 0},
        {0.4f, 0, "0", 0},
        {999.5f, 3, "1", 3},
        {0.1f, 7, "1", -1},
        {12345678.0f, 7, "1234568", 1},
        {24.0f, 7, "24", 0},
        {0.125f, 2, "13", -2},
        {99.0f, 1, "1", 2},
    };
    for (const auto& c : cases) {
        const DecimalDigits d = round_digits(to_decimal_digits(c.value), c.keep);
        EXPECT_EQ(digits_of(d), c.digits) << c.value << " to " << c.keep;
        EXPECT_EQ(d.exponent, c.exponent) << c.value << " to " << c.keep;
    }
}

// A number that does not fit is printed in full behind a percent sign, which makes it wider than
// the field. The sign takes a position, so -24 fits and -125 does not. Rounding comes before the
// fit is judged: 999.4 fits, but 999.5 becomes 1000.
TEST(Number, ThreeDigitCountdownField) {
    const NumberCase cases[] = {
        {0, "  0"},
        {0.4f, "  0"},
        {0.5f, "  1"},
        {2.5f, "  3"},
        {5, "  5"},
        {24, " 24"},
        {59.49f, " 59"},
        {59.5f, " 60"},
        {60, " 60"},
        {99.5f, "100"},
        {120, "120"},
        {125, "125"},
        {999.4f, "999"},
        {999.5f, "%1000"},
        {1234, "%1234"},
        {86459.3f, "%86459"},
        {-5, " -5"},
        {-24, "-24"},
        {-125, "%-125"},
        {-0.4f, " -0"},
        {42.37f, " 42"},
        {1e10f, "%1E+10"},
        {-1.5e20f, "%-1.5E+20"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(through("###", c.value), c.text) << c.value;
    // Constant width matters for a field printed over its old value: a shorter text would leave
    // old digits standing.
    for (int v = 0; v <= 125; ++v) EXPECT_EQ(through("###", float(v)).size(), 3u) << v;
}

// Rounding works on the stored value, not on the decimal as written: 9.995f is a little below the
// tie and gives 9.99, while 0.995f is a little above and gives 1.00. A minus sign takes the place
// of the zero before the point, even if all decimals round to zero.
TEST(Number, PauseField) {
    const NumberCase cases[] = {
        {0, "0.00"},           {0.05f, "0.05"},       {0.1f, "0.10"},      {0.15f, "0.15"},  {0.5f, "0.50"},
        {0.95f, "0.95"},       {1, "1.00"},           {0.004f, "0.00"},    {0.125f, "0.13"}, {0.995f, "1.00"},
        {9.995f, "9.99"},      {9.99f, "9.99"},       {12.3f, "%12.30"},   {-0.05f, "-.05"}, {7.45e-9f, "0.00"},
        {0.09999985f, "0.10"}, {0.35000002f, "0.35"}, {-7.45e-9f, "-.00"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(through("#.##", c.value), c.text) << c.value;
}

// ".##" has no position for a sign, so 0.5 fits but -0.5 is marked with a percent sign.
TEST(Number, OtherFieldShapes) {
    const struct {
        const char* field;
        float value;
        const char* text;
    } cases[] = {
        {".##", 0.5f, ".50"},        {".##", -0.5f, "%-.50"},        {"##.", 3.0f, " 3."}, {"##.#", 0.04f, " 0.0"},
        {"#.###", 0.0001f, "0.000"}, {"####.#", 1234.56f, "1234.6"}, {"#", 0.0f, "0"},     {"##", 1e-30f, " 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(through(c.field, c.value), c.text) << c.field << " " << c.value;
}

// Every pause reachable from 0.1 by the +/- keys (steps of the single 0.05, clamped to 0..1).
TEST(Number, EveryReachablePausePrintsAsAGridValue) {
    // The 21 texts from 0.00 to 1.00 in steps of 0.05; i = 7 gives 0.35.
    std::set<std::string> grid;
    for (int i = 0; i <= 20; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%d.%02d", i / 20, i % 20 * 5);
        grid.insert(b);
    }
    const float step = 0.05f;
    std::set<float> seen{0.1f};
    std::vector<float> todo{0.1f};
    // Follows both keys from each new value until none appears. Values are compared as exact
    // floats, since rounding can make a step up and down end slightly beside its start.
    while (!todo.empty()) {
        const float d = todo.back();
        todo.pop_back();
        float down = d - step;
        if (down < 0) down = 0;
        float up = d + step;
        if (up > 1) up = 1;
        for (float next : {down, up})
            if (seen.insert(next).second) todo.push_back(next);
        // Ends the search if the values keep drifting instead of closing into a finite set.
        ASSERT_LT(seen.size(), 100000u);
    }
    EXPECT_TRUE(seen.count(0.0f));
    EXPECT_TRUE(seen.count(1.0f));
    for (float d : seen) EXPECT_TRUE(grid.count(through("#.##", d))) << d << " -> " << through("#.##", d);
}

// A positive number has a blank where the minus sign would be. Seven digits are the limit for
// plain notation: 1234567 stays plain, 12345678 is rounded to 1.234568E+07. For small values
// .0000001 still has seven decimals, and the next power of ten takes an exponent.
TEST(Number, FreeFormat) {
    const NumberCase cases[] = {
        {24, " 24"},
        {100, " 100"},
        {200, " 200"},
        {-24, "-24"},
        {0, " 0"},
        {0.05f, " .05"},
        {0.1f, " .1"},
        {1234567, " 1234567"},
        {12345678, " 1.234568E+07"},
        {10000000, " 1E+07"},
        {0.0000001f, " .0000001"},
        {0.00000001f, " 1E-08"},
        {1, " 1"},
        {15, " 15"},
        {-1.5f, "-1.5"},
        {3.4028235e38f, " 3.402823E+38"},
        {1e-45f, " 1.401298E-45"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(number_to_text(c.value), c.text) << c.value;
}

TEST(Number, NonFiniteValuesOverflow) {
    for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        try {
            number_to_text(v);
            ADD_FAILURE() << "number_to_text accepted " << v;
        } catch (const ServiceFailure& f) {
            EXPECT_EQ(f.code, Overflow);
        }
        try {
            through("###", v);
            ADD_FAILURE() << "format_field accepted " << v;
        } catch (const ServiceFailure& f) {
            EXPECT_EQ(f.code, Overflow);
        }
    }
}

struct NumberPrint : ::testing::Test {
    std::unique_ptr<ScreenState> s = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> t = std::make_unique<TextState>();
    ScriptedPlatform sp;

    void SetUp() override {
        init_scripted(sp);
        init_screen(*s);
        init_text(*t);
        set_screen_mode(*s, *t, 12);
    }
    // Mode 0: what is printed shows up on the console.
    void text_screen() { set_screen_mode(*s, *t, 0); }
    // Compares the whole 8 by 16 cell with the font, colour 15 on 0. Rows and columns count from
    // 1, so row 30, column 80 starts at pixel 632,464. Bit 7 of a font byte is the leftmost pixel.
    bool cell_shows(int row, int column, uint8_t code) const {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t want = (font_8x16[code][y] >> (7 - x)) & 1 ? 15 : 0;
                if (get_pixel(*s, (column - 1) * 8 + x, (row - 1) * 16 + y) != want) return false;
            }
        return true;
    }
};

TEST_F(NumberPrint, NumberPrintsWithATrailingBlank) {
    text_screen();
    const struct {
        float value;
        const char* text;
    } cases[] = {{24, " 24 "}, {100, " 100 "}, {1, " 1 "}};
    for (const auto& c : cases) {
        sp.console.clear();
        locate_text(*t, *s, 1, 1);
        print_number(*t, *s, c.value, PrintEnding::Stay);
        pass_console(sp, *t);
        EXPECT_EQ(sp.console, c.text);
        EXPECT_EQ(size_t(t->column), 1 + std::strlen(c.text));
    }
    // Columns 78 to 80 cannot hold the four characters, so the number moves as a whole to row 4
    // and the line end then leads to row 5.
    locate_text(*t, *s, 3, 78);  // " 24 " does not fit in three columns
    print_number(*t, *s, 24, PrintEnding::LineEnd);
    EXPECT_EQ(t->row, 5);
    EXPECT_EQ(t->column, 1);
    // Cells count from 0, so this is row 4, column 2, just after the leading blank.
    EXPECT_EQ(t->cells[3 * 80 + 1].code, '2');
}

// A point starts the field only if a # follows it: in "x.y##" it is a literal. One value fills one
// field, so in "##.#.#" the rest, ".#", is printed as it stands.
TEST_F(NumberPrint, PicturesPrintLiteralsAroundTheField) {
    text_screen();
    const struct {
        const char* picture;
        float value;
        const char* text;
    } cases[] = {
        {"###", 42.37f, " 42"},   {"#.##", 0.1f, "0.10"},  {"T=##.# s", 3.25f, "T= 3.3 s"},
        {"x.y##", 5.0f, "x.y 5"}, {"a.#b", 0.25f, "a.3b"}, {"##.#.#", 1.5f, " 1.5.#"},
        {"#-", 7.0f, "7-"},
    };
    for (const auto& c : cases) {
        sp.console.clear();
        locate_text(*t, *s, 1, 1);
        print_formatted(*t, *s, c.picture, c.value);
        pass_console(sp, *t);
        EXPECT_EQ(sp.console, c.text) << c.picture;
    }
}

// A picture needs at least one # and may have at most 24 positions, with the point counted: 12 + 1
// + 12 is 25 and fails, 12 + 1 + 11 is accepted below.
TEST_F(NumberPrint, BadPicturesFail) {
    const struct {
        std::string picture;
        int code;
    } cases[] = {
        {"", IllegalFunctionCall},
        {"abc", IllegalFunctionCall},
        {"x.", IllegalFunctionCall},
        {std::string(25, '#'), IllegalFunctionCall},
        {std::string(12, '#') + "." + std::string(12, '#'), IllegalFunctionCall},
    };
    for (const auto& c : cases) {
        try {
            print_formatted(*t, *s, c.picture, 1.0f);
            ADD_FAILURE() << "accepted \"" << c.picture << "\"";
        } catch (const ServiceFailure& f) {
            EXPECT_EQ(f.code, c.code) << c.picture;
        }
    }
    EXPECT_EQ(t->column, 1);  // nothing printed before the failure
    print_formatted(*t, *s, std::string(12, '#') + "." + std::string(11, '#'), 1.0f);  // 24 positions
    EXPECT_EQ(t->column, 25);

    try {
        // Text is refused for a numeric field even if it reads as a number.
        print_formatted(*t, *s, "###", std::string_view("24"));
        ADD_FAILURE() << "text accepted";
    } catch (const ServiceFailure& f) {
        EXPECT_EQ(f.code, TypeMismatch);
    }
    EXPECT_THROW(print_formatted(*t, *s, "###", std::numeric_limits<float>::infinity()), ServiceFailure);
}

// The last digit fills column 80 and the column becomes 81. The wrap waits for the next character,
// so a field that ends exactly at the edge of the bottom row does not scroll the picture.
TEST_F(NumberPrint, FormattedFieldAtColumn78StaysPending) {
    locate_text(*t, *s, 30, 78);
    print_formatted(*t, *s, "###", 125.0f);
    EXPECT_EQ(t->row, 30);
    EXPECT_EQ(t->column, 81);
    EXPECT_TRUE(cell_shows(30, 80, '5'));
}

// Six characters from column 76 leave the 5 for the next line. Row 30 keeps its text, while the
// rows above scroll up by one and the 5 lands on row 29. The marked pixel moves with them by 16,
// from y = 20 to y = 4.
TEST_F(NumberPrint, FormattedFieldPastColumn80WrapsAndScrolls) {
    set_pixel(*s, 3, 20, 9);  // row 2 of the text window moves up to row 1
    locate_text(*t, *s, 30, 76);
    print_formatted(*t, *s, "####", 12345.0f);  // "%12345"
    EXPECT_EQ(t->row, 29);
    EXPECT_EQ(t->column, 2);
    EXPECT_TRUE(cell_shows(30, 76, '%'));
    EXPECT_TRUE(cell_shows(30, 80, '4'));
    EXPECT_TRUE(cell_shows(29, 1, '5'));
    EXPECT_EQ(get_pixel(*s, 3, 4), 9);
    EXPECT_EQ(get_pixel(*s, 3, 20), 0);
}

}  // namespace
