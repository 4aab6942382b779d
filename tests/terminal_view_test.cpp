// The terminal view's options: the method chosen, the other displays refused. Its parts
// are tested through their own headers (sixel_bands_test, block_renderer_test,
// cell_changes_test, terminal_replies_test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// A bare --terminal leaves the method at Auto, while an unknown or empty method after the equals
// sign is an error. --headless, --root and --window-id conflict with it, and the --root row shows
// that the order does not matter.
TEST(TerminalOptions, ChooseTheMethodAndRefuseTheOtherDisplays) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        bool terminal;
        TerminalMethod method;
    } cases[] = {
        {{"--terminal"}, true, true, TerminalMethod::Auto},
        {{"--terminal=sixel"}, true, true, TerminalMethod::Sixel},
        {{"--terminal=blocks", "--frames", "3"}, true, true, TerminalMethod::Blocks},
        {{"--frames", "3"}, true, false, TerminalMethod::Auto},
        {{"--terminal=ascii"}, false, false, TerminalMethod::Auto},
        {{"--terminal="}, false, false, TerminalMethod::Auto},
        {{"--terminal", "--headless"}, false, false, TerminalMethod::Auto},
        {{"--root", "--terminal"}, false, false, TerminalMethod::Auto},
        {{"--terminal", "--window-id", "0x400001"}, false, false, TerminalMethod::Auto},
    };
    for (const Case& c : cases) {
        // The first element stands for the program name, as in main, so the options begin at index
        // 1.
        std::vector<const char*> argv{"korvell"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options o;
        std::string error;
        const bool ok = parse_options(int(argv.size()), argv.data(), o, error);
        SCOPED_TRACE(std::string(c.args[0]) + (c.args.size() > 1 ? std::string(" ") + c.args[1] : ""));
        EXPECT_EQ(ok, c.ok) << error;
        // A refusal must come with a message. The options are not compared then, so the terminal
        // and method columns of the refused rows have no effect.
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // The row without --terminal expects false here, with the method still Auto.
        EXPECT_EQ(o.terminal, c.terminal);
        EXPECT_EQ(o.terminal_method, c.method);
    }
}

}  // namespace
