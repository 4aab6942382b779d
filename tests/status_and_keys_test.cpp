// The countdown, the status value and the key commands, read back from the frame buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/display_cycle.h"
#include "app/status_and_keys.h"
#include "tests/scripted_machine.h"
#include "text/font.h"

namespace {

// What a glyph of `code` looks like at the cell: font bit 1 -> colour 15, else 0.
bool cell_shows(const ScreenState& s, int row, int col, int code) {
    const int x0 = 8 * (col - 1), y0 = 16 * (row - 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool bit = (font_8x16[code][y] >> (7 - x)) & 1;
            if (get_pixel(s, x0 + x, y0 + y) != (bit ? 15 : 0)) return false;
        }
    return true;
}

// The characters of n cells from (row, col). Several codes share a blank glyph, so the
// printable ones are tried first; a cell that matches no glyph reads as '\x7f'.
std::string cell_text(const ScreenState& s, int row, int col, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char c = '\x7f';
        for (int k = 0; k < 256; ++k) {
            const int code = (k + 32) % 256;
            if (cell_shows(s, row, col + i, code)) {
                c = char(code);
                break;
            }
        }
        out += c;
    }
    return out;
}

std::vector<uint8_t> pixels(const ScreenState& s) {
    return std::vector<uint8_t>(s.frame.pixels, s.frame.pixels + frame_width * frame_height);
}

// Pixels that differ between two pictures outside the rectangle x0..x1, y0..y1.
int changes_outside(const std::vector<uint8_t>& a, const ScreenState& s, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1) continue;
            if (a[size_t(y * frame_width + x)] != get_pixel(s, x, y)) ++n;
        }
    return n;
}

void set_size(DisplayState& d, float size) {
    d.size = size;
    d.step = size;
    d.half = float(int(size) / 2);
    d.third = float(int(size) / 3);
}

// Paint a cell in colour 9 so that erasing it shows.
void smear_cell(ScreenState& s, int row, int col) {
    for (int y = 16 * (row - 1); y < 16 * row; ++y) fill_run(s, 8 * (col - 1), 8 * col - 1, y, 9);
}

class MachineFixture : public ::testing::Test, public ScriptedMachine {
protected:
    void SetUp() override {
        simulate_clock();
        start_display(*m);
    }
    void press(const std::string& key) {
        m->display.key = key;
        handle_key(*m);
    }
    void queue(uint8_t character, uint8_t scan = 0) { sp.keys.push_back(KeyEvent{character, scan}); }
    float now() const { return float(m->clock.hundredths) / 100.0f; }
};

// --- One key, its effect on the state and on the status cells ---

struct KeyCase {
    const char* name;
    const char* key;
    float delay, size, display_length;
    bool status_shown;  // before
    float want_delay, want_size, want_half, want_third, want_length;
    bool want_status_shown;
    const char* shown;  // row 1 from column 1, or nullptr when nothing may be drawn
};

const KeyCase key_cases[] = {
    {"plus", "+", 0.1f, 24, 60, false, 0.05f, 24, 12, 8, 60, true, "0.05"},
    {"plus_at_zero", "+", 0, 24, 60, false, 0, 24, 12, 8, 60, true, "0.00"},
    {"minus", "-", 0.1f, 24, 60, false, 0.1f + 0.05f, 24, 12, 8, 60, true, "0.15"},
    {"minus_at_one", "-", 1, 24, 60, false, 1, 24, 12, 8, 60, true, "1.00"},
    {"increase", "I", 0.1f, 24, 60, false, 0.1f, 25, 12, 8, 60, true, " 25 "},
    {"increase_to_100", "I", 0.1f, 99, 60, false, 0.1f, 100, 50, 33, 60, true, " 100 "},
    {"increase_at_100", "I", 0.1f, 100, 60, true, 0.1f, 100, 50, 33, 60, true, nullptr},
    {"increase_at_100_quiet", "I", 0.1f, 100, 60, false, 0.1f, 100, 50, 33, 60, false, nullptr},
    {"decrease", "D", 0.1f, 24, 60, false, 0.1f, 23, 11, 7, 60, true, " 23 "},
    {"decrease_to_1", "D", 0.1f, 2, 60, false, 0.1f, 1, 0, 0, 60, true, " 1 "},
    {"decrease_at_1", "D", 0.1f, 1, 60, false, 0.1f, 1, 0, 0, 60, false, nullptr},
    {"decrease_at_1_shown", "D", 0.1f, 1, 60, true, 0.1f, 1, 0, 0, 60, true, nullptr},
    {"longer", "L", 0.1f, 24, 60, false, 0.1f, 24, 12, 8, 65, false, nullptr},
    {"shorter", "S", 0.1f, 24, 60, false, 0.1f, 24, 12, 8, 55, false, nullptr},
    {"shorter_at_5", "S", 0.1f, 24, 5, false, 0.1f, 24, 12, 8, 5, false, nullptr},
    {"shorter_from_125", "S", 0.1f, 24, 125, false, 0.1f, 24, 12, 8, 120, false, nullptr},
    {"next", "N", 0.1f, 24, 60, false, 0.1f, 24, 12, 8, 60, false, nullptr},
};

class KeyCommandEffect : public MachineFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCommandEffect, ChangesStateAndShowsStatus) {
    const KeyCase& c = GetParam();
    DisplayState& d = m->display;
    d.delay = c.delay;
    set_size(d, c.size);
    d.display_length = c.display_length;
    d.status_shown = c.status_shown;
    const float start = d.display_start;
    const auto before = pixels(m->screen);

    press(c.key);

    EXPECT_EQ(d.delay, c.want_delay);
    EXPECT_EQ(d.size, c.want_size);
    EXPECT_EQ(d.step, c.want_size);
    EXPECT_EQ(d.half, c.want_half);
    EXPECT_EQ(d.third, c.want_third);
    EXPECT_EQ(d.display_length, c.want_length);
    EXPECT_EQ(d.status_shown, c.want_status_shown);
    EXPECT_EQ(d.display_start, std::string(c.key) == "N" ? 0.0f : start);
    EXPECT_FALSE(d.quit);
    if (c.shown) {
        const int n = int(std::strlen(c.shown));
        EXPECT_EQ(cell_text(m->screen, 1, 1, n + 1), std::string(c.shown) + " ");
        EXPECT_EQ(changes_outside(before, m->screen, 0, 8 * n - 1, 0, 15), 0);
        EXPECT_EQ(m->text.row, 1);
        EXPECT_EQ(m->text.column, n + 1);
    } else {
        EXPECT_EQ(pixels(m->screen), before);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyCommandTable, KeyCommandEffect, ::testing::ValuesIn(key_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

using StatusValue = MachineFixture;

TEST_F(StatusValue, OverwritesOnlyTheCellsItNeeds) {
    set_size(m->display, 99);
    press("I");
    ASSERT_EQ(cell_text(m->screen, 1, 1, 5), " 100 ");
    press("D");
    EXPECT_EQ(cell_text(m->screen, 1, 1, 5), " 99  ");  // column 5 keeps its blank from before
    press("+");
    EXPECT_EQ(cell_text(m->screen, 1, 1, 5), "0.05 ");
    set_size(m->display, 99);
    press("I");
    press("-");
    EXPECT_EQ(cell_text(m->screen, 1, 1, 5), "0.10 ");
}

// --- The pause per frame moves in single-precision steps of 0.05 ---

std::string cents(int c) {
    std::string t = std::to_string(c / 100) + ".";
    if (c % 100 < 10) t += "0";
    return t + std::to_string(c % 100);
}

using KeyCommandDelay = MachineFixture;

TEST_F(KeyCommandDelay, SlowerFromTheStartReachesExactlyOne) {
    std::vector<float> seen;
    for (int i = 1; i <= 19; ++i) {
        press("-");
        seen.push_back(m->display.delay);
        EXPECT_EQ(cell_text(m->screen, 1, 1, 4), cents(i <= 18 ? 10 + 5 * i : 100)) << "press " << i;
        if (i < 18) {
            EXPECT_LT(m->display.delay, 1.0f) << "press " << i;
        }
    }
    EXPECT_EQ(seen[0], 0.150000006f);
    EXPECT_EQ(seen[16], 0.950000167f);
    EXPECT_EQ(seen[17], 1.0f);
    EXPECT_EQ(seen[18], 1.0f);
}

TEST_F(KeyCommandDelay, FasterFromOneReachesExactlyZero) {
    m->display.delay = 1;
    std::vector<float> seen;
    for (int i = 1; i <= 21; ++i) {
        press("+");
        seen.push_back(m->display.delay);
        EXPECT_EQ(cell_text(m->screen, 1, 1, 4), cents(i <= 20 ? 100 - 5 * i : 0)) << "press " << i;
        if (i < 20) {
            EXPECT_GT(m->display.delay, 0.0f) << "press " << i;
        }
    }
    EXPECT_EQ(seen[0], 0.949999988f);
    EXPECT_EQ(seen[18], 0.0499998443f);
    EXPECT_EQ(seen[19], 0.0f);
    EXPECT_EQ(seen[20], 0.0f);
}

TEST_F(KeyCommandDelay, FasterFromTheStartGivesExactlyAHalfThenZero) {
    press("+");
    EXPECT_EQ(m->display.delay, 0.05f);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), "0.05");
    press("+");
    EXPECT_EQ(m->display.delay, 0.0f);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), "0.00");
}

// --- Display length: the lock at 125 ---

using KeyCommandLength = MachineFixture;

TEST_F(KeyCommandLength, LongerTo125LeavesTheCountdownAndOnlyTheNextLongerErasesIt) {
    DisplayState& d = m->display;
    d.display_length = 120;
    run_frame(*m);
    ASSERT_EQ(cell_text(m->screen, 30, 76, 3), "120");

    press("L");
    EXPECT_EQ(d.display_length, 125);
    EXPECT_EQ(cell_text(m->screen, 30, 76, 3), "120");

    // Five minutes on: the locked display neither changes nor counts down.
    m->clock.hundredths += 30000;
    run_frame(*m);
    EXPECT_EQ(d.kind, PatternKind::Lines);
    EXPECT_EQ(cell_text(m->screen, 30, 76, 3), "120");

    smear_cell(m->screen, 30, 75);
    smear_cell(m->screen, 30, 79);
    const auto before = pixels(m->screen);
    press("L");
    EXPECT_EQ(d.display_length, 125);
    EXPECT_EQ(cell_text(m->screen, 30, 76, 3), "   ");
    EXPECT_EQ(changes_outside(before, m->screen, 600, 623, 464, 479), 0);
    EXPECT_EQ(m->text.row, 30);
    EXPECT_EQ(m->text.column, 79);
}

TEST_F(KeyCommandLength, ShorterFrom125UnlocksAndALongLockedDisplayChangesAtOnce) {
    struct Case {
        int locked_for;  // hundredths
        bool changes;
        const char* countdown;
    };
    for (const Case& c : {Case{12000, true, "120"}, Case{11999, false, "  0"}, Case{30000, true, "120"}}) {
        SCOPED_TRACE(c.locked_for);
        DisplayState& d = m->display;
        d.kind = PatternKind::Lines;
        d.display_length = 125;
        const int locked_at = m->clock.hundredths;
        d.display_start = now();
        const float start = d.display_start;
        run_frame(*m);
        ASSERT_EQ(d.kind, PatternKind::Lines);
        m->clock.hundredths = locked_at + c.locked_for;

        press("S");
        EXPECT_EQ(d.display_length, 120);
        const float at = now();
        run_frame(*m);
        EXPECT_EQ(d.kind, c.changes ? PatternKind::Discs : PatternKind::Lines);
        EXPECT_EQ(d.display_start, c.changes ? at : start);
        EXPECT_EQ(cell_text(m->screen, 30, 76, 3), c.countdown);
    }
}

// --- N: the next display ---

using KeyCommandNext = MachineFixture;

TEST_F(KeyCommandNext, ChangesTheDisplayAtTheNextFrame) {
    run_frame(*m);
    press("N");
    EXPECT_EQ(m->display.display_start, 0);
    EXPECT_EQ(m->display.kind, PatternKind::Lines);

    const float at = now();
    run_frame(*m);
    EXPECT_EQ(m->display.kind, PatternKind::Discs);
    EXPECT_EQ(m->display.display_start, at);
    EXPECT_EQ(cell_text(m->screen, 30, 76, 3), " 60");
}

TEST_F(KeyCommandNext, WhileLockedWaitsUntilShorterUnlocks) {
    DisplayState& d = m->display;
    d.display_length = 125;
    press("N");
    for (int i = 0; i < 3; ++i) run_frame(*m);
    EXPECT_EQ(d.kind, PatternKind::Lines);
    EXPECT_EQ(d.display_start, 0);

    press("S");
    const float at = now();
    run_frame(*m);
    EXPECT_EQ(d.kind, PatternKind::Discs);
    EXPECT_EQ(d.display_start, at);
    EXPECT_EQ(cell_text(m->screen, 30, 76, 3), "120");
}

// --- Lower case letters and the keypad, through the key poll ---

struct TypedCase {
    const char* name;
    KeyEvent typed;
    float want_delay, want_size, want_length;
    bool want_start_zero;
    const char* shown;
};

const TypedCase typed_cases[] = {
    {"l", {'l', 38}, 0.1f, 24, 65, false, "    "},
    {"s", {'s', 31}, 0.1f, 24, 55, false, "    "},
    {"i", {'i', 23}, 0.1f, 25, 60, false, " 25 "},
    {"d", {'d', 32}, 0.1f, 23, 60, false, " 23 "},
    {"n", {'n', 49}, 0.1f, 24, 60, true, "    "},
    {"keypad_plus", {'+', 78}, 0.05f, 24, 60, false, "0.05"},
    {"keypad_minus", {'-', 74}, 0.1f + 0.05f, 24, 60, false, "0.15"},
};

class KeyCommandTyped : public MachineFixture, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(KeyCommandTyped, ActsLikeTheCommand) {
    const TypedCase& c = GetParam();
    DisplayState& d = m->display;
    const float start = d.display_start;
    sp.keys.push_back(c.typed);
    run_frame(*m);
    EXPECT_EQ(d.delay, c.want_delay);
    EXPECT_EQ(d.size, c.want_size);
    EXPECT_EQ(d.step, c.want_size);
    EXPECT_EQ(d.display_length, c.want_length);
    EXPECT_EQ(d.display_start, c.want_start_zero ? 0.0f : start);
    EXPECT_FALSE(d.quit);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), c.shown);
}

INSTANTIATE_TEST_SUITE_P(KeyCommandTable, KeyCommandTyped, ::testing::ValuesIn(typed_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// --- Any other key ends the program after its frame ---

struct QuitCase {
    const char* name;
    KeyEvent typed;
};

const QuitCase quit_cases[] = {
    {"escape", {27, 1}}, {"enter", {13, 28}}, {"space", {32, 57}}, {"ctrl_c", {3, 46}},
    {"up", {0, 72}},     {"f1", {0, 59}},     {"q", {'q', 16}},    {"digit", {'5', 6}},
};

class KeyCommandQuit : public MachineFixture, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(KeyCommandQuit, EndsTheCycleAfterThisFrame) {
    sp.keys.push_back(GetParam().typed);
    sp.keys.push_back(KeyEvent{'i', 23});  // never taken
    m->frame_limit = 5;
    run_display(*m);
    const DisplayState& d = m->display;
    EXPECT_TRUE(d.quit);
    EXPECT_EQ(m->frames_run, 1);
    EXPECT_EQ(d.delay, 0.1f);
    EXPECT_EQ(d.size, 24);
    EXPECT_EQ(d.display_length, 60);
    EXPECT_FALSE(d.status_shown);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 5), "     ");
}

INSTANTIATE_TEST_SUITE_P(KeyCommandTable, KeyCommandQuit, ::testing::ValuesIn(quit_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// --- The status value's lifetime ---

using StatusExpire = MachineFixture;

TEST_F(StatusExpire, BlanksFourCellsOnlyWhileAValueIsShown) {
    for (int col = 1; col <= 5; ++col) smear_cell(m->screen, 1, col);
    locate_text(m->text, m->screen, 30, 79);
    const auto before = pixels(m->screen);

    m->display.status_shown = false;
    expire_status(*m);
    EXPECT_EQ(pixels(m->screen), before);
    EXPECT_EQ(m->text.row, 30);
    EXPECT_EQ(m->text.column, 79);

    m->display.status_shown = true;
    expire_status(*m);
    EXPECT_FALSE(m->display.status_shown);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), "    ");
    EXPECT_EQ(changes_outside(before, m->screen, 0, 31, 0, 15), 0);  // column 5 keeps its colour 9
    EXPECT_EQ(m->text.row, 1);
    EXPECT_EQ(m->text.column, 5);
}

TEST_F(StatusExpire, ValueStaysUntilTheColourWraps) {
    DisplayState& d = m->display;
    sp.keys.push_back(KeyEvent{'+', 13});
    run_frame(*m);
    ASSERT_EQ(d.colour, 1);
    ASSERT_EQ(cell_text(m->screen, 1, 1, 4), "0.05");
    ASSERT_TRUE(d.status_shown);

    d.colour = 14;  // frames 2..14 passed
    run_frame(*m);
    EXPECT_EQ(d.colour, 15);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), "0.05");
    EXPECT_TRUE(d.status_shown);

    run_frame(*m);
    EXPECT_EQ(d.colour, 1);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), "    ");
    EXPECT_FALSE(d.status_shown);
}

TEST_F(StatusExpire, StillBlanksAfterADisplayChangeClearedTheScreen) {
    DisplayState& d = m->display;
    press("I");
    ASSERT_EQ(cell_text(m->screen, 1, 1, 4), " 25 ");
    d.colour = 15;
    m->clock.hundredths += 6000;  // the display has run its 60 seconds
    run_frame(*m);
    EXPECT_EQ(d.kind, PatternKind::Discs);
    EXPECT_FALSE(d.status_shown);
    EXPECT_EQ(cell_text(m->screen, 1, 1, 4), "    ");
    // The blanks were printed after the countdown, so the cursor stands behind them.
    EXPECT_EQ(m->text.row, 1);
    EXPECT_EQ(m->text.column, 5);
}

// --- The countdown ---

using Countdown = MachineFixture;

TEST_F(Countdown, FirstFrameShowsTheFullLength) {
    run_frame(*m);
    EXPECT_EQ(cell_text(m->screen, 30, 75, 5), "  60 ");
    EXPECT_EQ(m->text.row, 30);
    EXPECT_EQ(m->text.column, 79);
}

TEST_F(Countdown, ShowsTheSecondsLeftRounded) {
    struct Case {
        float length;
        int elapsed;  // hundredths
        const char* shown;
    };
    for (const Case& c : {Case{60, 1750, " 43"}, Case{60, 5949, "  1"}, Case{60, 5951, "  0"}, Case{120, 0, "120"},
                          Case{5, 199, "  3"}}) {
        SCOPED_TRACE(c.elapsed);
        m->display.display_length = c.length;
        m->display.display_start = now();
        m->clock.hundredths += c.elapsed;
        run_frame(*m);
        EXPECT_EQ(m->display.kind, PatternKind::Lines);
        EXPECT_EQ(cell_text(m->screen, 30, 76, 3), c.shown);
    }
}

TEST_F(Countdown, AfterADisplayChangeShowsTheLengthAgain) {
    m->display.display_length = 5;
    run_frame(*m);
    ASSERT_EQ(cell_text(m->screen, 30, 76, 3), "  5");
    m->clock.hundredths = hms(12, 0, 5);
    run_frame(*m);
    EXPECT_EQ(m->display.kind, PatternKind::Discs);
    EXPECT_EQ(cell_text(m->screen, 30, 76, 3), "  5");
}

}  // namespace
