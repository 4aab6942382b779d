#pragma once
// The command line. Without options the program runs exactly as it always did; options only
// add what its users need around it.
#include <string>
#include <vector>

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
    bool console = false;  // --console: the picture on the Linux console itself (DRM)
    // --pause, --display-length, --size: the keys that set them, pressed before the first
    // frame (the pause's, then the length's, then the size's), so a run started with them is
    // the run those keys would have made.
    std::string start_keys;
    // --display NAME: the X display to open, as every screensaver hack takes it; empty: $DISPLAY.
    std::string display;
    bool fps = false;  // --fps: the frames per second drawn top right
};

// false, with a one-line message in `error`, for a bad command line.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);
// The same from strings that may hold any byte, NUL included (the page's parameters; args[0]
// is the program's name): a value holding a NUL is refused as any other bad value, never cut
// short at it.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);
// HH:MM:SS with optional .cc hundredths; false for anything malformed or impossible.
bool parse_time_of_day(const std::string& text, int& hundredths);

const char* usage_text();
// What a bad command line says after its one line, as coreutils do.
const char* try_help_text();
