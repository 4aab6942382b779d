/*
 * Runs short drawing texts through run_turtle_commands on a fresh mode 12 screen and checks the
 * pixels, the cursor with its fractions, the drawing colour and the failure codes. The interpreter
 * keeps its state in ScreenState, so colour and scale carry over from one run to the next, while
 * the B and N prefixes end with their text. Expected pixels come from add_straight. Variable
 * references go through a table of slots that point at the tests' own variables, so those must
 * outlive the run that reads them. Loops over cases call SetUp again to return to the starting
 * state, which leaves the variable table as it is.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "gfx/screen.h"
#include "gfx/turtle.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

namespace {

using PixelMap = std::map<std::pair<int, int>, int>;

// Pixels of a horizontal, vertical or 45-degree segment, both ends included.
void add_straight(PixelMap& p, DevicePoint a, DevicePoint b, int colour) {
    const int dx = b.x - a.x, dy = b.y - a.y;
    // The longer extent gives the step count. For the directions allowed here dx and dy are 0 or
    // plus or minus n, so the divisions below are exact and no pixel is skipped.
    const int n = std::max(std::abs(dx), std::abs(dy));
    for (int k = 0; k <= n; ++k) {
        // With a equal to b, n is 0; the test avoids dividing by it and the loop still adds the
        // single point.
        const int x = a.x + (n ? dx * k / n : 0), y = a.y + (n ? dy * k / n : 0);
        // Points outside the frame are left out because painted() can only report visible pixels.
        if (x >= 0 && x < frame_width && y >= 0 && y < frame_height) p[{x, y}] = colour;
    }
}

std::string text_ref(uint16_t handle) { return variable_reference(handle, VariableType::Text); }

struct TurtleCommands : ::testing::Test {
    std::unique_ptr<ScreenState> s = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> t = std::make_unique<TextState>();
    // SetUp does not touch this table, so handles taken while the fixture was built stay valid
    // when a test calls SetUp again.
    VariableTable vars;
    FillSpans spans;

    void SetUp() override {
        init_screen(*s);
        init_text(*t);
        // The expectations below rest on what this leaves behind: cursor at (320, 240), drawing
        // colour 15, both fractions 128 and a scale that moves one pixel per unit.
        set_screen_mode(*s, *t, 12);
    }
    void run(std::string_view c) { run_turtle_commands(*s, spans, vars, c); }
    // The failure code of running c, 0 when it ran to its end.
    int failure_of(std::string_view c) {
        // Only ServiceFailure is turned into a code; another exception type passes through and
        // fails the test. Drawing done before the failure is kept, which
        // EffectsBeforeAFailureRemain relies on.
        try {
            run(c);
        } catch (const ServiceFailure& f) {
            return f.code;
        }
        return 0;
    }
    PixelMap painted() const {
        PixelMap p;
        // Scans the whole frame and leaves out colour 0, so a stray pixel anywhere makes a
        // comparison fail.
        for (int y = 0; y < frame_height; ++y)
            for (int x = 0; x < frame_width; ++x)
                if (int c = get_pixel(*s, x, y)) p[{x, y}] = c;
        return p;
    }
    std::pair<int, int> cursor() const { return {s->graphics_cursor.x, s->graphics_cursor.y}; }
    std::pair<int, int> fractions() const { return {s->turtle_fraction_x, s->turtle_fraction_y}; }
};

struct MoveCase {
    const char* text;
    int dx, dy;
};

TEST_F(TurtleCommands, EachMoveLetterDrawsItsVectorFromTheCursor) {
    const MoveCase cases[] = {{"U5", 0, -5}, {"D5", 0, 5}, {"L5", -5, 0}, {"R5", 5, 0},
                              {"E5", 5, -5}, {"F5", 5, 5}, {"G5", -5, 5}, {"H5", -5, -5}};
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        run(c.text);
        const DevicePoint target{int16_t(320 + c.dx), int16_t(240 + c.dy)};
        PixelMap want;
        add_straight(want, DevicePoint{320, 240}, target, 15);
        EXPECT_EQ(painted(), want);
        EXPECT_EQ(cursor(), std::make_pair(320 + c.dx, 240 + c.dy));
        // A fraction counts in 1/256 pixel, and 128 is the half it starts from; unrotated moves
        // are whole pixels and leave it there.
        EXPECT_EQ(fractions(), std::make_pair(128, 128));
    }
}

TEST_F(TurtleCommands, TriangleSidesInEitherCase) {
    for (const char* text : {"C 5f 24l 48", "c 5F 24L 48"}) {
        SCOPED_TRACE(text);
        SetUp();
        // A colour other than 5 is set first, so the drawn pixels prove that C took effect. From
        // (100, 88), f 24 leads to (124, 112) and l 48 back to (76, 112).
        set_drawing_colour(*s, 9);
        s->graphics_cursor = DevicePoint{100, 88};
        run(text);
        PixelMap want;
        add_straight(want, {100, 88}, {124, 112}, 5);
        add_straight(want, {124, 112}, {76, 112}, 5);
        EXPECT_EQ(painted(), want);
        EXPECT_EQ(cursor(), std::make_pair(76, 112));
        EXPECT_EQ(s->drawing_colour, 5);
    }
}

struct NumberCase {
    const char* text;
    int x, y;  // cursor afterwards, from (320, 240)
};

TEST_F(TurtleCommands, NumbersAfterAMoveLetter) {
    // A missing number means 1 at the end of the text or before a letter, but 0 before a
    // semicolon. Repeated minus signs cancel in pairs, so F--5 moves like F5. In the last row 320
    // + 39996 = 40316 does not fit 16 bits and becomes -25220.
    const NumberCase cases[] = {
        {"F", 321, 241},      // absent at the end: 1
        {"FU", 321, 240},     // absent before a letter, which stays for the next command
        {"F 2 4", 344, 264},  // blanks between digits
        {"F+5", 325, 245},
        {"F++ +5", 325, 245},
        {"F-5", 315, 235},
        {"F--5", 325, 245},
        {"F;", 320, 240},
        {"F;U", 320, 239},
        {"F 7;U2", 327, 245},
        {"F00012", 332, 252},  // five digits ending the text
        {"F0001 2  ", 332, 252},
        {"F0012U1", 332, 251},                                   // four digits may go on
        {"BR9999BR9999BR9999BR9999", 320 + 39996 - 65536, 240},  // 16-bit target wraps
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        // The code is checked as well as the cursor, because a text that fails after its last move
        // would still leave the expected position.
        EXPECT_EQ(failure_of(c.text), 0);
        EXPECT_EQ(cursor(), std::make_pair(c.x, c.y));
    }
}

TEST_F(TurtleCommands, EmptyTextDoesNothing) {
    // A value other than the starting 128 shows that empty and blank texts do not reset the
    // fractions.
    s->turtle_fraction_x = 3;
    run("");
    run("   ");
    EXPECT_TRUE(painted().empty());
    EXPECT_EQ(cursor(), std::make_pair(320, 240));
    EXPECT_EQ(fractions(), std::make_pair(3, 128));
}

struct FailureCase {
    const char* text;
    int code;
};

TEST_F(TurtleCommands, MalformedTextsFail) {
    // Several rows sit just outside a limit whose inner side passes in another test: S0 and S256
    // against S1 and S255, A4 against A3, TA361 against TA360. F00012 is accepted at the end of a
    // text, yet after five digits nothing but blanks may follow, so F00012U1 and F00012; fail.
    const FailureCase cases[] = {
        {"C", IllegalFunctionCall},       {"CF1", IllegalFunctionCall},      {"C ", IllegalFunctionCall},
        {"F123456", IllegalFunctionCall}, {"F00012U1", IllegalFunctionCall}, {"F00012;", IllegalFunctionCall},
        {"F12345,", IllegalFunctionCall}, {"F+", IllegalFunctionCall},       {"F- ", IllegalFunctionCall},
        {"Q", IllegalFunctionCall},       {"F1,", IllegalFunctionCall},      {";", IllegalFunctionCall},
        {"{", IllegalFunctionCall},       {"S", IllegalFunctionCall},        {"S0", IllegalFunctionCall},
        {"S256", IllegalFunctionCall},    {"S-4", IllegalFunctionCall},      {"A", IllegalFunctionCall},
        {"A4", IllegalFunctionCall},      {"A-1", IllegalFunctionCall},      {"T45", IllegalFunctionCall},
        {"T", IllegalFunctionCall},       {"TA", IllegalFunctionCall},       {"TAR", IllegalFunctionCall},
        {"TA361", IllegalFunctionCall},   {"TA-361", IllegalFunctionCall},   {"M10 20", IllegalFunctionCall},
        {"M10", IllegalFunctionCall},     {"M10,", IllegalFunctionCall},     {"M", IllegalFunctionCall},
        {"P4", IllegalFunctionCall},      {"P4,", IllegalFunctionCall},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        EXPECT_EQ(failure_of(c.text), c.code);
    }
}

TEST_F(TurtleCommands, EffectsBeforeAFailureRemain) {
    // The last C has no number and fails, after C4 and R3 have already changed the colour, the
    // pixels and the cursor.
    EXPECT_EQ(failure_of("C4R3C"), IllegalFunctionCall);
    PixelMap want;
    add_straight(want, {320, 240}, {323, 240}, 4);
    EXPECT_EQ(painted(), want);
    EXPECT_EQ(cursor(), std::make_pair(323, 240));
    EXPECT_EQ(s->drawing_colour, 4);
}

TEST_F(TurtleCommands, ColourGoesThroughTheDrawingColourRuleAndStays) {
    set_drawing_colour(*s, 3);
    run("C 16R2");
    EXPECT_EQ(s->drawing_colour, 15);
    EXPECT_EQ(get_pixel(*s, 322, 240), 15);
    run("C-1");
    EXPECT_EQ(s->drawing_colour, 15);
    // A semicolon right after the letter reads as 0, as in F; above, so the colour becomes 0
    // instead of the text failing.
    run("C;");
    EXPECT_EQ(s->drawing_colour, 0);
    run("C 6");
    run("D2");  // a later call without C draws in the colour left behind
    EXPECT_EQ(get_pixel(*s, 322, 242), 6);
}

TEST_F(TurtleCommands, ScaleInQuartersTruncatedTowardsZero) {
    // The distance is number times scale over 4. S1H10 gives -10/4 = -2.5 and moves by -2, where
    // rounding down would give -3; S255U1 gives 63.75, so 63 rows up from 240 is 177.
    const NumberCase cases[] = {
        {"S8F10", 340, 260}, {"S1F10", 322, 242}, {"S1H10", 318, 238}, {"S3R5", 323, 240}, {"S255U1", 320, 177},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        run(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.x, c.y));
    }
    SetUp();
    run("S8");
    run("R10");  // the scale outlives the call...
    EXPECT_EQ(cursor(), std::make_pair(340, 240));
    // The clear also puts the cursor back at (320, 240), which is why the next R10 ends at 330 and
    // not at 350.
    clear_screen(*s, *t);
    run("R10");  // ...but not a clear
    EXPECT_EQ(cursor(), std::make_pair(330, 240));
}

struct RotationCase {
    const char* text;
    int x, y, fx, fy;
};

TEST_F(TurtleCommands, RotatedMovesCarryTheirFractions) {
    // Moves add to fractions that start at 128. Vertically 128 + 238 = 366 carries one pixel and
    // leaves 110, so 240 - 8 + 1 = 233. The second R10 adds 238 to 110, which makes 348: carry
    // one, keep 92, and end at 233 - 8 + 1 = 226.
    const RotationCase cases[] = {
        // 10·cos 45 = 7.0711 -> 1810/256: 7 and 18/256; -1810/256 -> -8 and 238/256, which carries.
        {"TA45R10", 327, 233, 146, 110},         {"TA45R10R10", 334, 226, 164, 92},
        {"TA 45 R10 M+0,0", 327, 233, 146, 110},  // a relative move of nothing
        {"TA45R10M10,20", 10, 20, 128, 128},      // an absolute move resets the fractions
        {"A1R10", 320, 230, 128, 128},           {"A1U10", 310, 240, 128, 128},
        {"A2R10", 310, 240, 128, 128},           {"A3R10", 320, 250, 128, 128},
        {"A256R10", 330, 240, 128, 128},         {"TA-90R10", 320, 250, 128, 128},
        {"TA360R10", 330, 240, 128, 128},        {"A1S8R10", 320, 220, 128, 128},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        run(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.x, c.y));
        EXPECT_EQ(fractions(), std::make_pair(c.fx, c.fy));
    }
}

TEST_F(TurtleCommands, AngleCoefficients) {
    run("TA45");
    // The expected values are computed in double and then narrowed to float, since the comparison
    // is exact. Both sine terms have the same size here, so the aspect factor is 1 in this mode.
    const float c45 = float(std::cos(3.14159265358979323846 / 4));
    const float s45 = float(std::sin(3.14159265358979323846 / 4));
    EXPECT_EQ(s->turtle_angle.cos_theta, c45);
    EXPECT_EQ(s->turtle_angle.neg_sin_times_aspect, -s45);
    EXPECT_EQ(s->turtle_angle.sin_div_aspect, s45);
    run("TA-90");  // stored as 270
    // The library cosine of 270 degrees in double is about -1.8e-16, not 0. The exact zero
    // matters: a right-angle turn must not leak a fraction into the other axis.
    EXPECT_EQ(s->turtle_angle.cos_theta, 0.0f);
    EXPECT_EQ(s->turtle_angle.neg_sin_times_aspect, 1.0f);
    EXPECT_EQ(s->turtle_angle.sin_div_aspect, -1.0f);
}

TEST_F(TurtleCommands, BlankAndNoUpdatePrefixesLastOneMove) {
    run("BR10R5");
    PixelMap want;
    add_straight(want, {330, 240}, {335, 240}, 15);
    EXPECT_EQ(painted(), want);
    EXPECT_EQ(cursor(), std::make_pair(335, 240));

    SetUp();
    // N draws the move but puts the cursor back, so D3 starts at (320, 240) again and the two
    // lines form a corner.
    run("NR10D3");
    want.clear();
    add_straight(want, {320, 240}, {330, 240}, 15);
    add_straight(want, {320, 240}, {320, 243}, 15);
    EXPECT_EQ(painted(), want);
    EXPECT_EQ(cursor(), std::make_pair(320, 243));

    SetUp();
    run("NBC4R10");  // both flags; a colour in between does not clear them
    EXPECT_TRUE(painted().empty());
    EXPECT_EQ(cursor(), std::make_pair(320, 240));
    // B stands at the end of its text with no move to act on. The next run must draw, and does so
    // in colour 4, left by the C4 before.
    run("B");
    run("R1");  // flags do not outlive a call
    EXPECT_EQ(get_pixel(*s, 321, 240), 4);
}

TEST_F(TurtleCommands, MoveAbsoluteAndRelative) {
    // A sign before the first number makes the move relative for both axes, so BM-10,5 goes 5 down
    // although the 5 has no sign. Relative moves follow the scale: S8 doubles +10,5 to 20 and 10.
    const NumberCase cases[] = {
        {"BM10,20", 10, 20},   {"BM 100 , 50", 100, 50}, {"BM+10,-5", 330, 235},
        {"BM-10,5", 310, 245}, {"BS8M+10,5", 340, 250},  {"BM10;,20", 10, 20},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        run(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.x, c.y));
        EXPECT_TRUE(painted().empty());
    }
    SetUp();
    run("M320,200");
    PixelMap want;
    add_straight(want, {320, 240}, {320, 200}, 15);
    EXPECT_EQ(painted(), want);
}

TEST_F(TurtleCommands, MoveOffTheScreenDrawsOnlyTheVisiblePart) {
    s->graphics_cursor = DevicePoint{630, 240};
    run("R20");
    PixelMap want;
    add_straight(want, {630, 240}, {639, 240}, 15);
    EXPECT_EQ(painted(), want);
    // The cursor keeps its true position outside the frame; only the drawing is clipped, at column
    // 639.
    EXPECT_EQ(cursor(), std::make_pair(650, 240));
}

TEST_F(TurtleCommands, PaintFillsFromTheCursorInsideTheClipWindow) {
    // R10, D10, L10 and U10 close a box of 11 by 11 pixels, and BF5 steps to its middle without
    // drawing. P4,3 then fills with 4 up to border 3: 9 * 9 = 81 inside, 121 - 81 = 40 on the
    // border.
    run("C3R10D10L10U10BF5P4,3");
    int fill = 0, border = 0;
    for (const auto& [point, colour] : painted()) {
        const auto [x, y] = point;
        const bool inside = x > 320 && x < 330 && y > 240 && y < 250;
        EXPECT_EQ(colour, inside ? 4 : 3) << x << "," << y;
        (inside ? fill : border) += 1;
    }
    EXPECT_EQ(fill, 81);
    EXPECT_EQ(border, 40);
    EXPECT_EQ(cursor(), std::make_pair(325, 245));

    SetUp();
    // Column 700 lies outside the frame, so the paint has no start pixel; it does nothing, without
    // failing, and keeps the fractions.
    s->graphics_cursor = DevicePoint{700, 240};
    s->turtle_fraction_x = 7;
    run("P4,3");
    EXPECT_TRUE(painted().empty());
    EXPECT_EQ(fractions(), std::make_pair(7, 128));
}

TEST_F(TurtleCommands, ModeZeroFails) {
    set_screen_mode(*s, *t, 0);
    // Even the empty text fails here although it does nothing in mode 12, so the mode is checked
    // before the text is read.
    EXPECT_EQ(failure_of(""), IllegalFunctionCall);
    EXPECT_EQ(failure_of("F1"), IllegalFunctionCall);
}

// References to the program's variables: X runs a text, "=" takes a number.
struct TurtleReferences : TurtleCommands {
    std::string f10 = "F10";
    int16_t seven = 7;
    // The last two stand on either side of the 16-bit range after rounding: 32767.5 becomes 32768
    // and overflows, while -32768.4 becomes -32768 and still fits.
    float two_and_a_half = 2.5f, three_and_a_half = 3.5f, too_big = 32767.5f, just_fits = -32768.4f;
    double minus_one_and_a_half = -1.5, minus_forty_thousand = -40000.0;
    // The base class, and with it vars, is built before these members, so the table is ready.
    // Slots hold the addresses of the members above, and a later assignment to one is seen through
    // its handle.
    uint16_t h_text = add_variable(vars, &f10);
    uint16_t h_int = add_variable(vars, &seven);
    uint16_t h_single = add_variable(vars, &two_and_a_half);
    uint16_t h_single_odd = add_variable(vars, &three_and_a_half);
    uint16_t h_double = add_variable(vars, &minus_one_and_a_half);
    uint16_t h_too_big = add_variable(vars, &too_big);
    uint16_t h_big_double = add_variable(vars, &minus_forty_thousand);
    uint16_t h_just_fits = add_variable(vars, &just_fits);
};

TEST_F(TurtleReferences, TextReferenceRunsThenTheOuterTextGoesOn) {
    run("X" + text_ref(h_text) + "R5");
    EXPECT_EQ(cursor(), std::make_pair(335, 250));
    f10 = "U1";  // the value is read when X runs
    run("X" + text_ref(h_text));
    EXPECT_EQ(cursor(), std::make_pair(335, 249));
}

TEST_F(TurtleReferences, NestedReferences) {
    std::string outer = "X" + text_ref(h_text) + "R1";
    const uint16_t h_outer = add_variable(vars, &outer);
    // F10 from the inner text leads to (330, 250), R1 from the middle one to 331, and D2 from the
    // outermost to 252, so each level resumes after its reference.
    run("X" + text_ref(h_outer) + "D2");
    EXPECT_EQ(cursor(), std::make_pair(331, 252));
}

TEST_F(TurtleReferences, NestingDepthIsBounded) {
    // A chain of texts, each moving one pixel right and running the next.
    std::vector<std::string> chain(turtle_max_nesting + 1);
    std::vector<uint16_t> handles;
    // All texts are registered before they are filled in, because each must contain the handle of
    // the next. The vector must not grow from here on: the slots point at its strings.
    for (std::string& text : chain) handles.push_back(add_variable(vars, &text));
    for (size_t i = 0; i < chain.size(); ++i) chain[i] = i + 1 < chain.size() ? "R1X" + text_ref(handles[i + 1]) : "R1";

    chain[turtle_max_nesting - 1] = "R1";  // exactly the deepest allowed
    run("X" + text_ref(handles[0]));
    EXPECT_EQ(cursor(), std::make_pair(320 + turtle_max_nesting, 240));

    SetUp();
    chain[turtle_max_nesting - 1] = "R1X" + text_ref(handles[turtle_max_nesting]);  // one level more
    EXPECT_EQ(failure_of("X" + text_ref(handles[0])), OutOfStackSpace);
    // The moves of the allowed levels stay; the failure comes before the text one level deeper can
    // move.
    EXPECT_EQ(cursor(), std::make_pair(320 + turtle_max_nesting, 240));

    SetUp();
    std::string self;
    const uint16_t h_self = add_variable(vars, &self);
    // The text needs its own handle, so it is registered empty and filled in afterwards. It would
    // run without end if the depth were not bounded.
    self = "R1X" + text_ref(h_self);
    EXPECT_EQ(failure_of("X" + text_ref(h_self)), OutOfStackSpace);
    EXPECT_EQ(cursor(), std::make_pair(320 + turtle_max_nesting, 240));
}

TEST_F(TurtleReferences, ReferenceBytesAreTakenAsTheyStand) {
    // Handles whose low byte is a blank and a lower-case "f".
    std::vector<int16_t> filler(0x70);
    std::string right = "R3", down = "D4";
    while (vars.slots.size() < 0x67) add_variable(vars, &filler[vars.slots.size()]);
    // The table was grown to 0x67 slots so that 0x66 exists. Skipping blanks or raising letters to
    // upper case inside a reference would lose 0x20 or turn 0x66 into 0x46, and miss these two
    // slots.
    vars.slots[0x20] = VariableSlot{VariableType::Text, &right};
    vars.slots[0x66] = VariableSlot{VariableType::Text, &down};
    run("X" + text_ref(0x20) + "X" + text_ref(0x66));
    EXPECT_EQ(cursor(), std::make_pair(323, 244));
}

TEST_F(TurtleReferences, BadTextReferencesFail) {
    EXPECT_EQ(failure_of("X" + text_ref(999)), IllegalFunctionCall);
    // The reference names a type as well as a handle. A known type that disagrees with the slot,
    // or is not text, is a mismatch; a value that is no type at all is an illegal call, as with 9
    // and 255.
    EXPECT_EQ(failure_of("X" + variable_reference(h_int, VariableType::Text)), TypeMismatch);
    EXPECT_EQ(failure_of("X" + variable_reference(h_text, VariableType::Integer)), TypeMismatch);
    EXPECT_EQ(failure_of("X" + variable_reference(h_text, VariableType(9))), IllegalFunctionCall);
    EXPECT_EQ(failure_of("X" + variable_reference(h_text, VariableType(255))), IllegalFunctionCall);
    // The explicit length keeps the zero byte, at which a plain C string would end. Two bytes
    // cannot hold a 16-bit handle and a type.
    EXPECT_EQ(failure_of(std::string("X\x03\x00", 3)), IllegalFunctionCall);
    EXPECT_EQ(failure_of("X"), IllegalFunctionCall);
    vars.slots[h_text].value = nullptr;
    EXPECT_EQ(failure_of("X" + text_ref(h_text)), IllegalFunctionCall);
    EXPECT_EQ(cursor(), std::make_pair(320, 240));
}

TEST_F(TurtleReferences, NumbersFromVariables) {
    struct Case {
        std::string text;
        int x, y;
    };
    // Halves round to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. A minus sign goes before
    // the equals sign, and a semicolon may close the reference.
    const Case cases[] = {
        {"R=" + variable_reference(h_int, VariableType::Integer), 327, 240},
        {"R-=" + variable_reference(h_int, VariableType::Integer), 313, 240},
        {"R =" + variable_reference(h_int, VariableType::Integer) + ";U1", 327, 239},
        {"R=" + variable_reference(h_single, VariableType::Single), 322, 240},      // 2.5 -> 2
        {"R=" + variable_reference(h_single_odd, VariableType::Single), 324, 240},  // 3.5 -> 4
        {"R=" + variable_reference(h_double, VariableType::Double), 318, 240},      // -1.5 -> -2
        {"BR=" + variable_reference(h_just_fits, VariableType::Single), 320 - 32768, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        run(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.x, c.y));
    }
}

TEST_F(TurtleReferences, BadNumberReferencesFail) {
    struct Case {
        std::string text;
        int code;
    };
    // Here too the type in the reference must match the slot, even where the value would convert:
    // a single read as an integer fails. Type 5 counts as a mismatch while 9 is an illegal call.
    // Rounding comes before the range check, so 32767.5 overflows.
    const Case cases[] = {
        {"R=" + variable_reference(h_text, VariableType::Text), TypeMismatch},
        {"R=" + variable_reference(h_single, VariableType::Integer), TypeMismatch},
        {"R=" + variable_reference(h_int, VariableType::Double), TypeMismatch},
        {"R=" + variable_reference(h_int, VariableType(5)), TypeMismatch},
        {"R=" + variable_reference(999, VariableType::Integer), IllegalFunctionCall},
        {"R=" + variable_reference(h_int, VariableType(9)), IllegalFunctionCall},
        {std::string("R=\x02\x01", 4), IllegalFunctionCall},
        {"R=" + variable_reference(h_too_big, VariableType::Single), Overflow},
        {"R=" + variable_reference(h_big_double, VariableType::Double), Overflow},
        {"C=" + variable_reference(h_text, VariableType::Text), TypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        EXPECT_EQ(failure_of(c.text), c.code);
        EXPECT_EQ(cursor(), std::make_pair(320, 240));
    }
}

}  // namespace
