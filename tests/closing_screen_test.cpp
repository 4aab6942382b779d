// The closing screen: the help text on the 80x25 text screen and on the console.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/closing_screen.h"
#include "app/display_cycle.h"
#include "tests/scripted_machine.h"

namespace {

const size_t help_lengths[closing_help_line_count] = {66, 0, 35, 55, 45, 51, 32, 64, 0, 24, 0};

std::string row_text(const TextState& t, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(t.cells[(row - 1) * 80 + c].code);
    return s;
}

int cells_not_in_attribute_7(const TextState& t) {
    int n = 0;
    for (const TextCell& c : t.cells) n += c.attribute != 7;
    return n;
}

void expect_help_screen(const Machine& m) {
    EXPECT_EQ(m.screen.mode, 0);
    for (int row = 1; row <= 25; ++row) {
        std::string want = row <= closing_help_line_count ? closing_help_lines[row - 1] : "";
        want.resize(80, ' ');
        EXPECT_EQ(row_text(m.text, row), want) << "row " << row;
    }
    EXPECT_EQ(cells_not_in_attribute_7(m.text), 0);
    EXPECT_EQ(m.text.row, 12);
    EXPECT_EQ(m.text.column, 1);
}

std::string help_console() {
    std::string s;
    for (const char* line : closing_help_lines) s += std::string(line) + "\n";
    return s;
}

class ClosingScreen : public ::testing::Test, public ScriptedMachine {
protected:
    void SetUp() override { simulate_clock(); }
};

TEST_F(ClosingScreen, HelpTextMatchesItsLayout) {
    for (int i = 0; i < closing_help_line_count; ++i)
        EXPECT_EQ(std::strlen(closing_help_lines[i]), help_lengths[i]) << "row " << i + 1;
    const std::string title = closing_help_lines[0];
    EXPECT_EQ(title.find("version 1.1"), 9u);
    EXPECT_EQ(title.find("by"), 34u);
    EXPECT_EQ(title.find("Pellowinkam"), 55u);
}

TEST_F(ClosingScreen, ReplacesWhateverWasOnTheGraphicsScreen) {
    start_display(*m);
    m->display.key = "I";
    run_frame(*m);
    for (int y = 100; y < 480; y += 3) fill_run(m->screen, 0, 639, y, 9);
    ASSERT_EQ(sp.console, "");

    show_closing_screen(*m);

    expect_help_screen(*m);
    EXPECT_EQ(sp.console, help_console());
    // The picture given up once, before any of the text.
    EXPECT_EQ(sp.pictures_left, 1);
    EXPECT_EQ(sp.console_when_left, "");
    int lit = 0;
    for (uint8_t p : m->screen.frame.pixels) lit += p != 0;
    EXPECT_EQ(lit, 0);
}

TEST_F(ClosingScreen, FollowsTheCycleEndedByAnyOtherKey) {
    sp.keys.push_back(KeyEvent{'i', 23});
    sp.keys.push_back(KeyEvent{'-', 12});
    sp.keys.push_back(KeyEvent{'x', 45});
    m->frame_limit = 10;
    run_display(*m);
    ASSERT_TRUE(m->display.quit);
    EXPECT_EQ(m->frames_run, 3);

    show_closing_screen(*m);

    expect_help_screen(*m);
    EXPECT_EQ(sp.console, help_console());
}

}  // namespace
