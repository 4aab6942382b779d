#pragma once
// The command line. Without options the program runs exactly as it always did; options only
// add what its users need around it.
#include <string>

#include "platform/module_abi.h"

struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    bool simulated_clock = false;
    int start_hundredths = 0;  // --start-time as hundredths of the day
    int seed_hundredths = -1;  // --seed-time as hundredths of the day; -1: none
    long frames = 0;           // 0: no limit
    std::string screenshot;    // empty: none
    std::string record;        // --record FILE.gif; empty: none
    WindowOptions window;
    bool terminal = false;  // --terminal[=sixel|blocks]: the picture in the terminal
    TerminalMethod terminal_method = TerminalMethod::Auto;
    // --pause, --display-length, --size: the keys that set them, pressed before the first
    // frame (the pause's, then the length's, then the size's), so a run started with them is
    // the run those keys would have made.
    std::string start_keys;
};

// false, with a one-line message in `error`, for a bad command line.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);
// HH:MM:SS with optional .cc hundredths; false for anything malformed or impossible.
bool parse_time_of_day(const std::string& text, int& hundredths);

const char* usage_text();
