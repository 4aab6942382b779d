// The command line: what each good line sets, and a one-line message for each bad one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/scripted_platform.h"

namespace {

bool parse(std::vector<std::string> args, Options& o, std::string& error) {
    args.insert(args.begin(), "korvell");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parse_options(int(argv.size()), argv.data(), o, error);
}

std::string writable_png() { return ::testing::TempDir() + "/korvell_options_test.png"; }

TEST(Options, GoodCommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool headless, simulated;
        int start;
        long frames;
        bool screenshot, help, version;
    };
    const Case cases[] = {
        {{}, false, false, 0, 0, false, false, false},
        {{"--headless"}, true, false, 0, 0, false, false, false},
        {{"--start-time", "12:00:00"}, false, true, hms(12, 0, 0), 0, false, false, false},
        {{"--start-time=23:59:59.99"}, false, true, hms(23, 59, 59, 99), 0, false, false, false},
        {{"--start-time", "00:00:00.00"}, false, true, 0, 0, false, false, false},
        {{"--frames", "1"}, false, false, 0, 1, false, false, false},
        {{"--frames=250"}, false, false, 0, 250, false, false, false},
        {{"--screenshot", writable_png()}, false, false, 0, 0, true, false, false},
        {{"--help"}, false, false, 0, 0, false, true, false},
        {{"-h"}, false, false, 0, 0, false, true, false},
        {{"--version"}, false, false, 0, 0, false, false, true},
        {{"--headless", "--start-time", "08:30:15.07", "--frames", "3", "--screenshot=" + writable_png()},
         true,
         true,
         hms(8, 30, 15, 7),
         3,
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        ASSERT_TRUE(parse(c.args, o, error)) << line << ": " << error;
        EXPECT_EQ(o.headless, c.headless) << line;
        EXPECT_EQ(o.simulated_clock, c.simulated) << line;
        EXPECT_EQ(o.start_hundredths, c.start) << line;
        EXPECT_EQ(o.frames, c.frames) << line;
        EXPECT_EQ(o.screenshot.empty(), !c.screenshot) << line;
        EXPECT_EQ(o.help, c.help) << line;
        EXPECT_EQ(o.version, c.version) << line;
    }
}

TEST(Options, SeedTimeIsARealClockStartingAtThatTimeOfDay) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seed-time", "12:00:00"}, std::vector<std::string>{"--seed-time=12:00:00.00"}}) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse(args, o, error)) << error;
        EXPECT_EQ(o.seed_hundredths, hms(12, 0, 0));
        EXPECT_FALSE(o.simulated_clock);
    }
    Options o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error));
    EXPECT_EQ(o.seed_hundredths, -1);
}

TEST(Options, BadCommandLinesGetAOneLineMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"frames"}, "frames"},
        {{"--start-time", "24:00:00"}, "24:00:00"},
        {{"--start-time", "12:60:00"}, "12:60:00"},
        {{"--start-time", "12:00:60"}, "12:00:60"},
        {{"--start-time", "1:00:00"}, "1:00:00"},
        {{"--start-time", "12:00:00.5"}, "12:00:00.5"},
        {{"--start-time", "12:00"}, "12:00"},
        {{"--start-time", "ab:cd:ef"}, "ab:cd:ef"},
        {{"--start-time"}, "--start-time"},
        {{"--seed-time", "24:00:00"}, "--seed-time wants a time of day"},
        {{"--seed-time=12:00"}, "12:00"},
        {{"--seed-time"}, "--seed-time"},
        {{"--seed-time", "12:00:00", "--start-time", "12:00:00"}, "cannot be used together with --start-time"},
        {{"--frames", "0"}, "'0'"},
        {{"--frames", "-3"}, "-3"},
        {{"--frames", "1.5"}, "1.5"},
        {{"--frames", "abc"}, "abc"},
        {{"--frames", ""}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--frames", "4611686018427387904"}, "4611686018427387904 is too large"},
        {{"--frames", "99999999999999999999999"}, "99999999999999999999999 is too large"},
        {{"--scale", "17"}, "17 is too large"},
        {{"--scale", "0"}, "not '0'"},
        {{"--screenshot", ::testing::TempDir() + "/no_such_folder_korvell/out.png"}, "no_such_folder_korvell"},
        {{"--screenshot", ::testing::TempDir()}, "folder"},
        {{"--headless=yes"}, "--headless"},
        {{"--pause", "1.01"}, "1.01"},
        {{"--pause", "-0.1"}, "-0.1"},
        {{"--pause", "1e-1"}, "1e-1"},
        {{"--pause", "."}, "'.'"},
        {{"--pause", "0.1.0"}, "0.1.0"},
        {{"--pause"}, "--pause"},
        {{"--display-length", "4"}, "'4'"},
        {{"--display-length", "130"}, "130"},
        {{"--display-length", "60.0"}, "60.0"},
        {{"--size", "0"}, "'0'"},
        {{"--size", "101"}, "101"},
        {{"--size", "+5"}, "+5"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_FALSE(parse(c.args, o, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
        EXPECT_EQ(error.find('\n'), std::string::npos) << line;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << line << ": " << error;
    }
}

// The keyboard settings as the keys that make them, from their starting values (a pause of
// 0.1, a display of 60 seconds, objects of 24): values between the keys' steps are taken to
// the nearest, and the pause's keys come first, then the length's, then the size's.
TEST(Options, KeyboardSettingsAreTheKeysThatMakeThem) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--pause", "0.1", "--display-length", "60", "--size", "24"}, ""},
        {{"--pause", "0"}, "++"},
        {{"--pause=0.05"}, "+"},
        {{"--pause", "1"}, std::string(18, '-')},
        {{"--pause", "1.000"}, std::string(18, '-')},
        {{"--pause", ".25"}, "---"},
        {{"--pause", "0.372"}, "-----"},   // a slider's value: 0.35
        {{"--pause", "0.375"}, "------"},  // 0.4
        {{"--display-length", "5"}, std::string(11, 'S')},
        {{"--display-length", "62"}, ""},
        {{"--display-length", "63"}, "L"},
        {{"--display-length", "120"}, std::string(12, 'L')},
        {{"--display-length", "125"}, std::string(13, 'L')},  // locked, the countdown left as it was
        {{"--size", "1"}, std::string(23, 'D')},
        {{"--size", "100"}, std::string(76, 'I')},
        {{"--size", "30", "--display-length", "50", "--pause", "0.2"}, "--SSIIIIII"},
        {{"--size", "10", "--size", "25"}, "I"},  // the last one counts
    };
    for (const Case& c : cases) {
        Options o;
        std::string error, line;
        for (const std::string& a : c.args) line += a + " ";
        ASSERT_TRUE(parse(c.args, o, error)) << line << ": " << error;
        EXPECT_EQ(o.start_keys, c.keys) << line;
    }
}

// The exact decimal of n * 2^-k, every digit of it.
std::string exact_decimal(uint64_t n, int k) {
    std::vector<int> digits;  // least significant first
    for (; n > 0; n /= 10) digits.push_back(int(n % 10));
    for (int i = 0; i < k; ++i) {
        int carry = 0;
        for (int& d : digits) {
            const int v = d * 5 + carry;
            d = v % 10;
            carry = v / 10;
        }
        for (; carry > 0; carry /= 10) digits.push_back(carry % 10);
    }
    while (int(digits.size()) <= k) digits.push_back(0);
    std::string text;
    for (int i = int(digits.size()) - 1; i >= 0; --i) {
        text += char('0' + digits[i]);
        if (i == k) text += '.';
    }
    return text;
}

// A pause is the double strtod reads, in thousandths as lround takes them, to the last of its
// 32 digits: a reproducible run keeps the pause it was started with. The hard values are the
// decimals around where the keys change (a thousandth count of 24.5, 74.5, ... and 1 itself):
// the doubles there and the midpoints between them, cut at every length and rounded up.
TEST(Options, APauseIsReadExactlyAsTheNearestDouble) {
    auto expected = [](const std::string& text, std::string& keys) {
        const double v = std::strtod(text.c_str(), nullptr);
        if (!(v >= 0 && v <= 1)) return false;
        const long steps = (std::lround(v * 1000) + 25) / 50;
        keys.assign(size_t(std::labs(steps - 2)), steps < 2 ? '+' : '-');
        return true;
    };
    std::vector<std::string> texts = {"0",
                                      "000.000",
                                      "1.",
                                      ".0245",
                                      "0.0745",
                                      "1.0000000000000000000000000000001",
                                      "1.0000000000000001110223024625156",  // 1 + 2^-53 cut: 1
                                      "1.0000000000000001110223024625157",
                                      "0.9999999999999999999999999999999"};
    for (int k = 0; k <= 20; ++k) {
        double d = k < 20 ? (24.5 + 50 * k) / 1000 : 1.0;
        for (int i = 0; i < 4; ++i) d = std::nextafter(d, 0.0);
        for (int i = 0; i < 8; ++i, d = std::nextafter(d, 2.0)) {
            int e;
            const uint64_t m = uint64_t(std::ldexp(std::frexp(d, &e), 53));  // d = m * 2^(e - 53)
            for (const std::string& full : {exact_decimal(m, 53 - e), exact_decimal(2 * m + 1, 54 - e)}) {
                for (size_t length = 4; length <= 33 && length <= full.size(); ++length) {
                    std::string cut = full.substr(0, length);
                    texts.push_back(cut);
                    size_t last = cut.find_last_not_of("9.");
                    if (last == std::string::npos) continue;
                    ++cut[last];
                    for (size_t j = last + 1; j < cut.size(); ++j)
                        if (cut[j] == '9') cut[j] = '0';
                    texts.push_back(cut);
                }
            }
        }
    }
    int accepted = 0;
    for (const std::string& text : texts) {
        Options o;
        std::string error, keys;
        const bool want = expected(text, keys);
        ASSERT_EQ(parse({"--pause", text}, o, error), want) << text << ": " << error;
        if (!want) continue;
        ++accepted;
        EXPECT_EQ(o.start_keys, keys) << text;
    }
    EXPECT_GT(accepted, 2000);  // the cases are the ones where the keys are decided
}

// The page's parameters arrive as strings that may hold a NUL (?frames=5%00<img...>): refused
// as the bad value they are, never cut short at the NUL into a good one.
TEST(Options, AValueHoldingANulIsRefusedNotCutShort) {
    using namespace std::string_literals;
    const std::string png = writable_png();
    const std::vector<std::string> bad[] = {
        {"korvell", "--frames=5\0<img src=x onerror=alert(1)>"s},
        {"korvell", "--start-time=12:00:00\0"s},
        {"korvell", "--pause=0.5\0"s},
        {"korvell", "--window-id=0x400EE5\0junk"s},
        {"korvell", "--terminal=sixel\0"s},
        {"korvell", "--screenshot=" + png + "\0.txt"s},
        {"korvell", "--screenshot-dir=" + ::testing::TempDir() + "\0"s},
    };
    for (const auto& args : bad) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse_options(args, o, error)) << args[1].c_str();
        EXPECT_NE(error.find('\0'), std::string::npos) << error;  // shown in the message, escaped when said
    }
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(std::vector<std::string>{"korvell", "--frames=5"}, o, error)) << error;
    EXPECT_EQ(o.frames, 5);
}

// The screensaver's settings dialog runs the configured line with --window-id added.
TEST(Options, WindowIdWinsOverRoot) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--root", "--window-id", "0x400EE5"},
                                          std::vector<std::string>{"-window-id", "4198117", "-root"}}) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse(args, o, error)) << error;
        EXPECT_FALSE(o.window.root);
        EXPECT_TRUE(o.window.has_window_id);
        EXPECT_EQ(o.window.window_id, 0x400EE5u);
    }
}

// The terminal view's options: the method chosen, the other displays refused.
TEST(Options, TerminalChoosesItsMethodAndRefusesTheOtherDisplays) {
    struct Case {
        std::vector<std::string> args;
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
        Options o;
        std::string error;
        const bool ok = parse(c.args, o, error);
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.terminal, c.terminal);
        EXPECT_EQ(o.terminal_method, c.method);
    }
}

// The console's picture: taken alone, every other display refused by name.
TEST(Options, ConsoleRefusesTheOtherDisplays) {
    struct Case {
        std::vector<std::string> args;
        const char* refused;  // nullptr: taken
    } cases[] = {
        {{"--console"}, nullptr},
        {{"--console", "--frames", "3", "--screenshot-dir", "."}, nullptr},
        {{"--console=yes"}, "--console"},
        {{"--console", "--headless"}, "--headless"},
        {{"--terminal", "--console"}, "--terminal"},
        {{"--console", "--root"}, "--root"},
        {{"--console", "--window-id", "0x400001"}, "--window-id"},
        {{"--root", "--window", "--console"}, "--window"},
        {{"--wallpaper", "--console"}, "--console"},
        {{"--console", "--overlay"}, "--console"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        const bool ok = parse(c.args, o, error);
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(ok, c.refused == nullptr) << error;
        if (ok)
            EXPECT_TRUE(o.console);
        else
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
    }
}

// The options every screensaver hack takes, in both forms; --root and --window as the later
// one says; no window at all is no place for a window to draw into.
TEST(Options, ScreensaverHackConventions) {
    struct Case {
        std::vector<std::string> args;
        bool root, fps;
        const char* display;
    };
    const Case cases[] = {
        {{"--display", ":1"}, false, false, ":1"},
        {{"-display", "host:0.1"}, false, false, "host:0.1"},
        {{"--display=:2", "--fps"}, false, true, ":2"},
        {{"-fps", "-root"}, true, true, ""},
        {{"--root", "--window"}, false, false, ""},
        {{"-window", "-root"}, true, false, ""},
        {{"--headless", "--display", ":3"}, false, false, ":3"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse(c.args, o, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(o.window.root, c.root) << c.args[0];
        EXPECT_EQ(o.fps, c.fps) << c.args[0];
        EXPECT_EQ(o.display, c.display) << c.args[0];
    }
    const std::vector<std::string> bad[] = {
        {"--root", "--headless"},
        {"--headless", "-root"},
        {"--window-id", "0x400001", "--headless"},
        {"--window", "--headless"},
        {"--window", "--terminal"},
        {"--display"},
        {"--display="},
        {"--fps=yes"},
        {"--window=1"},
    };
    for (const auto& args : bad) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << args[0] << " " << args[1 % args.size()];
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Options, TimeOfDayBounds) {
    struct Case {
        const char* text;
        int want;  // -1: refused
    };
    const Case cases[] = {
        {"00:00:00", 0},          {"23:59:59", hms(23, 59, 59)},
        {"23:59:59.99", 8639999}, {"09:05:07.03", hms(9, 5, 7, 3)},
        {"24:00:00", -1},         {"23:60:00", -1},
        {"23:00:60", -1},         {"12:00:00.", -1},
        {"12:00:00,50", -1},      {" 12:00:00", -1},
        {"12-00-00", -1},         {"", -1},
    };
    for (const Case& c : cases) {
        int h = -1;
        const bool ok = parse_time_of_day(c.text, h);
        EXPECT_EQ(ok, c.want >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(h, c.want) << c.text;
        }
    }
}

}  // namespace
