// How colours are given to the terminal, from its answer and its environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/terminal_view/terminal_traits.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

// An environment variable set (or unset) for one scope.
struct ScopedVariable {
    std::string name;
    // Empty means the variable was not set, which differs from set to an empty string; the
    // destructor then unsets it.
    std::optional<std::string> saved;
    ScopedVariable(const char* n, const char* value) : name(n) {
        // Copied into a string at once, because the setenv below may invalidate the pointer from
        // getenv.
        if (const char* v = std::getenv(n)) saved = v;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedVariable() {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// TERM=linux wins over everything and gives sixteen colours. Otherwise the terminal's answer or a
// COLORTERM of truecolor or 24bit gives direct colour, then a 256color TERM gives the palette.
// Another COLORTERM, such as "yes", counts for nothing.
TEST(TerminalTraits, DirectColourWhereAnsweredElse256WhereTermSaysElseSixteen) {
    struct Case {
        const char* term;
        const char* colour_term;
        bool answered;
        ColourMode mode;
    } cases[] = {
        {"xterm", nullptr, false, ColourMode::Sixteen},
        {"xterm", nullptr, true, ColourMode::Direct},
        {"xterm", "truecolor", false, ColourMode::Direct},
        {"xterm", "24bit", false, ColourMode::Direct},
        {"xterm", "yes", false, ColourMode::Sixteen},
        {"xterm-256color", nullptr, false, ColourMode::Palette256},
        {"tmux-256color", nullptr, true, ColourMode::Direct},
        {"screen", nullptr, false, ColourMode::Sixteen},
        {nullptr, nullptr, false, ColourMode::Sixteen},
        {"linux", "truecolor", true, ColourMode::Sixteen},  // the console has its sixteen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(no TERM)") + " " + (c.colour_term ? c.colour_term : "-") +
                     (c.answered ? " answered" : ""));
        // Both must be in place before the mode is asked for. They are restored at the end of the
        // pass, so one row's variables do not leak into the next, and a null value tests the
        // variable's absence.
        ScopedVariable term("TERM", c.term), colour_term("COLORTERM", c.colour_term);
        EXPECT_EQ(terminal_colour_mode(c.answered), c.mode);
    }
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
