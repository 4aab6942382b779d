#pragma once
// The program's exit statuses, shared by the command line and the backends that end a run.
enum ExitStatus : int {
    ExitNormal = 0,
    ExitServiceFailure = 1,  // a service failed ("Illegal function call" and the rest)
    ExitBadOptions = 2,
    ExitNoDisplay = 3,     // no window could be opened, or no terminal view
    ExitOutputFailed = 4,  // the screenshot or the recording could not be written
    ExitDisplayLost = 5,   // the display server went away while the program ran
};
