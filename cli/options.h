#pragma once
// The command line. Without options the program runs exactly as it always did; options only
// add what its users need around it.
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "platform/display_choices.h"

struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    bool simulated_clock = false;
    int start_hundredths = 0;    // --start-time as hundredths of the day
    int seed_hundredths = -1;    // --seed-time as hundredths of the day; -1: none
    long frames = 0;             // 0: no limit
    std::string screenshot;      // empty: none
    std::string record;          // --record FILE.gif; empty: none
    WindowOptions window;        // as the display module is handed them
    std::string screenshot_dir;  // where a window's PrtSc saves pictures; empty: the current folder
    bool terminal = false;       // --terminal[=sixel|blocks]: the picture in the terminal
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

// What reading the options leaves for the file system to answer: each file the run will
// write and the screenshots' folder, in the command line's order, and where reading stopped.
enum class OutputKind { Screenshot, Recording, ScreenshotFolder };
struct OutputCheck {
    OutputKind kind;
    int at;  // its place on the command line
    std::string path;
};
struct OutputChecks {
    std::vector<OutputCheck> outputs;
    int error_at = 0;       // the argument a bad command line was found at; past the end: none
    bool complete = false;  // reading found nothing wrong
};

// Reads the options without asking the file system: false, with a one-line message in
// `error`, for a bad command line. The page takes its options this way; the command line
// answers `checks` with check_outputs (cli/output_checks.h) before it believes either.
bool read_options(const std::vector<std::string>& args, Options& options, OutputChecks& checks, std::string& error);

// Both, as the command line gives them: the first of the bad things on it, in its order, is
// the one said. false, with a one-line message in `error`, for a bad command line.
// (Defined with the checks, in cli/output_checks.cpp.)
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);
// The same from strings that may hold any byte, NUL included (args[0]
// is the program's name): a value holding a NUL is refused as any other bad value, never cut
// short at it.
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);
// HH:MM:SS with optional .cc hundredths; false for anything malformed or impossible.
bool parse_time_of_day(const std::string& text, int& hundredths);

// The settings of the run the options ask for, for configure_machine (the seed's mix is the
// caller's: the page has none).
RunSettings run_settings(const Options& options);

const char* usage_text();
// What a bad command line says after its one line, as coreutils do.
const char* try_help_text();
