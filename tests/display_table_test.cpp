// The display table's rule, on rows of fake modules: which rows are asked, in what order,
// which one the run gets, and the reason said when none opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/displays.h"

namespace {

enum class Fake { Missing, Declines, Fails, Opens };

// What each fake module does, and what the rule did with them.
std::map<std::string, Fake> behaviour;
std::string last_loaded;
std::vector<std::string> events;
int fake_record = 0;

bool fake_load(const char* file, DisplayEntries& entries, std::string& error) {
    events.push_back(std::string("load ") + file);
    if (behaviour[file] == Fake::Missing) {
        error = std::string("cannot find ") + file;
        return false;
    }
    last_loaded = file;
    entries.open = [](const DisplayRequest*, const HostServices*, Platform*, char* message, size_t room,
                      bool* declined) -> void* {
        events.push_back("open " + last_loaded);
        *declined = behaviour[last_loaded] == Fake::Declines;
        std::snprintf(message, room, "%s",
                      behaviour[last_loaded] == Fake::Fails ? ("broken " + last_loaded).c_str() : "");
        return behaviour[last_loaded] == Fake::Opens ? &fake_record : nullptr;
    };
    entries.close = [](void*) { events.push_back("close"); };
    return true;
}

bool always(const DisplayWish& wish, const ConsoleState&) { return !wish.terminal; }
bool not_foreign(const DisplayWish& wish, const ConsoleState&) { return !wish.terminal && !wish.request.window.root; }
bool stand_in(const DisplayWish& wish, const ConsoleState&) { return wish.terminal || !wish.request.window.root; }

const DisplayRow rows[] = {
    {"a.so", "window", " (hint)", false, always},
    {"b.so", "window", " (hint)", false, not_foreign},
    {"t.so", "terminal view", "", true, stand_in},
};

struct Outcome {
    bool opened;
    const char* chosen;  // the row the run has; nullptr: none
    std::string message;
    std::vector<std::string> events;
};

Outcome choose(Fake a, Fake b, Fake t, bool terminal = false, bool root = false) {
    behaviour = {{"a.so", a}, {"b.so", b}, {"t.so", t}};
    events.clear();
    ConsoleState console;
    Platform platform;
    DisplayWish wish;
    wish.terminal = terminal;
    wish.request.window.root = root;
    Outcome out;
    {
        ChosenDisplay chosen;
        out.opened = open_display(rows, fake_load, wish, program_host(console), console, platform, chosen, out.message);
        if (out.opened && !open_terminal_display(fake_load, wish, platform, chosen, out.message)) out.opened = false;
        out.chosen = out.opened && chosen.row ? chosen.row->file : nullptr;
    }
    out.events = events;
    return out;
}

TEST(DisplayTable, DeclinedOrMissingAsksTheNextRow) {
    Outcome o = choose(Fake::Declines, Fake::Opens, Fake::Opens);
    EXPECT_TRUE(o.opened);
    EXPECT_STREQ(o.chosen, "b.so");
    EXPECT_EQ(o.events, (std::vector<std::string>{"load a.so", "open a.so", "load b.so", "open b.so", "close"}));

    o = choose(Fake::Missing, Fake::Opens, Fake::Opens);
    EXPECT_STREQ(o.chosen, "b.so");
    EXPECT_EQ(o.events, (std::vector<std::string>{"load a.so", "load b.so", "open b.so", "close"}));

    // The first row that opens ends the asking.
    o = choose(Fake::Opens, Fake::Opens, Fake::Opens);
    EXPECT_STREQ(o.chosen, "a.so");
    EXPECT_EQ(o.events, (std::vector<std::string>{"load a.so", "open a.so", "close"}));
}

TEST(DisplayTable, AFailureLeavesOnlyTheStandIn) {
    // b is not asked after a failed; the terminal row is loaded to see that it is there,
    // then opened later.
    Outcome o = choose(Fake::Fails, Fake::Opens, Fake::Opens);
    EXPECT_STREQ(o.chosen, "t.so");
    EXPECT_EQ(o.events, (std::vector<std::string>{"load a.so", "open a.so", "load t.so", "open t.so", "close"}));

    // No stand-in: the failure's own reason.
    o = choose(Fake::Fails, Fake::Opens, Fake::Missing);
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.message, "no window: broken a.so (hint)");
}

TEST(DisplayTable, TheReasonSaidWhenNoneOpens) {
    const struct {
        Fake a, b;
        const char* message;
    } cases[] = {
        {Fake::Missing, Fake::Missing, "no window: cannot find a.so (hint)"},  // the first missing
        {Fake::Missing, Fake::Fails, "no window: broken b.so (hint)"},         // a failure over a missing one
        {Fake::Declines, Fake::Missing, "no window: cannot find b.so (hint)"},
        {Fake::Declines, Fake::Fails, "no window: broken b.so (hint)"},
    };
    for (const auto& c : cases) {
        const Outcome o = choose(c.a, c.b, Fake::Missing);
        EXPECT_FALSE(o.opened);
        EXPECT_EQ(o.message, c.message);
    }
}

TEST(DisplayTable, RowsNotAskedAreSkipped) {
    // A foreign window: b and the stand-in are not asked.
    Outcome o = choose(Fake::Declines, Fake::Opens, Fake::Opens, false, true);
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.events, (std::vector<std::string>{"load a.so", "open a.so"}));

    // --terminal: the terminal row alone, asked first, so loaded only when it opens.
    o = choose(Fake::Opens, Fake::Opens, Fake::Opens, true);
    EXPECT_STREQ(o.chosen, "t.so");
    EXPECT_EQ(o.events, (std::vector<std::string>{"load t.so", "open t.so", "close"}));
    o = choose(Fake::Opens, Fake::Opens, Fake::Missing, true);
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.message, "no terminal view: cannot find t.so");
    o = choose(Fake::Opens, Fake::Opens, Fake::Fails, true);
    EXPECT_EQ(o.message, "no terminal view: broken t.so");
}

// Two stand-ins (the console's picture, then the terminal view): one that is not there
// passes the run to the next.
TEST(DisplayTable, AMissingStandInPassesToTheNext) {
    const DisplayRow own[] = {
        {"a.so", "window", " (hint)", false, always},
        {"d.so", "console picture", "", true, stand_in},
        {"t.so", "terminal view", "", true, stand_in},
    };
    behaviour = {{"a.so", Fake::Fails}, {"d.so", Fake::Missing}, {"t.so", Fake::Opens}};
    events.clear();
    ConsoleState console;
    Platform platform;
    DisplayWish wish;
    std::string message;
    {
        ChosenDisplay chosen;
        ASSERT_TRUE(open_display(own, fake_load, wish, program_host(console), console, platform, chosen, message));
        EXPECT_STREQ(chosen.row->file, "t.so");
        ASSERT_TRUE(open_terminal_display(fake_load, wish, platform, chosen, message));
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"load a.so", "open a.so", "load d.so", "load t.so", "open t.so", "close"}));
}

// A row asked alone whose module says its reason as it stands (the desktop's layers).
TEST(DisplayTable, ARowWithoutAWhatSaysItsReasonAlone) {
    const DisplayRow own[] = {{"l.so", "", "", false, always}};
    for (const Fake f : {Fake::Missing, Fake::Fails}) {
        behaviour = {{"l.so", f}};
        events.clear();
        ConsoleState console;
        Platform platform;
        DisplayWish wish;
        ChosenDisplay chosen;
        std::string message;
        EXPECT_FALSE(open_display(own, fake_load, wish, program_host(console), console, platform, chosen, message));
        EXPECT_EQ(message, f == Fake::Missing ? "cannot find l.so" : "broken l.so");
    }
}

}  // namespace
