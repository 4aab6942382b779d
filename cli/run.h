#pragma once
// The program's entry: options, backend, the display, the closing screen, the exit status.

// Exit statuses.
enum ExitStatus : int {
    ExitNormal = 0,
    ExitServiceFailure = 1,  // a service failed ("Illegal function call" and the rest)
    ExitBadOptions = 2,
    ExitNoDisplay = 3,       // no window could be opened
    ExitScreenshotFailed = 4,  // the screenshot or the recording could not be written
    ExitDisplayLost = 5,     // the display server went away while the program ran
};

int run_korvell(int argc, const char* const* argv);
