#pragma once
// The run's display beyond the console: one ordered table of the display modules
// (display_rows), asked in turn by one rule, and the loader that finds a module's file and
// its entries (platform/module_abi.h). A module is opened only when a run uses it, from
// beside the executable, else from the library folder it was installed with; a loaded
// module stays for the whole run.
//
// The rule: the rows this run asks for (a row's `asked`) are tried in the table's order. A
// module that is not there, or that declines, passes the run to the next row; one that
// fails to open ends the search but for a stand-in (a row that takes the terminal). The
// reason said when no row opens is the last failure to open, else the first module that was
// not there. A row that takes the terminal is opened later (open_terminal_display), once the
// run's outputs are open and its stop signals watched, as opening it changes the terminal;
// asked after another row, it is loaded here to see that it is there.
//
// A new display is one row here plus its folder (and its target in CMakeLists.txt).
#include <span>
#include <string>

#include "core/platform.h"
#include "platform/module_abi.h"

struct ConsoleState;

// What the command line asks for: the request the module is handed, and what chooses the
// rows.
struct DisplayWish {
    DisplayRequest request;
    bool terminal = false;  // --terminal: the terminal view and nothing else
    bool console = false;   // --console: the console's own picture and nothing else
};

// A module's entries, once loaded.
struct DisplayEntries {
    decltype(&korvell_open_display) open = nullptr;
    decltype(&korvell_close_display) close = nullptr;
};
// Finds `file`'s entries; false with a one-line message in `error` when it cannot.
using LoadDisplay = bool (*)(const char* file, DisplayEntries& entries, std::string& error);

struct DisplayRow {
    const char* file;  // the module, as it is installed: "korvell-x11.so"
    const char* what;  // what a run lacks when it does not open, for the message: "window";
                       // "": the module's reason alone
    const char* hint;  // said after the reason
    bool takes_terminal;
    bool (*asked)(const DisplayWish& wish, const ConsoleState& console);
};

// The program's display modules, in the order they are asked.
std::span<const DisplayRow> display_rows();

// The display a run chose, open or (a row that takes the terminal) still to be opened.
struct ChosenDisplay {
    const DisplayRow* row = nullptr;
    DisplayEntries entries;
    bool loaded = false;
    HostServices host;
    void* display = nullptr;  // the module's record, while open

    ChosenDisplay() = default;
    ChosenDisplay(const ChosenDisplay&) = delete;
    ChosenDisplay& operator=(const ChosenDisplay&) = delete;
    ~ChosenDisplay();
};

// Chooses among `rows` by the rule above and opens the chosen one unless it takes the
// terminal, lending it `host`; `platform` is then the display's. false with the run's one-line message when
// none can be had. `wish` and its strings live as long as `chosen`.
bool open_display(std::span<const DisplayRow> rows, LoadDisplay load, const DisplayWish& wish, const HostServices& host,
                  ConsoleState& console, Platform& platform, ChosenDisplay& chosen, std::string& message);
// Opens a chosen row that takes the terminal; true when there is none to open.
bool open_terminal_display(LoadDisplay load, const DisplayWish& wish, Platform& platform, ChosenDisplay& chosen,
                           std::string& message);
// The display closed (it may show the last picture as it goes); nothing when none is open.
void close_display(ChosenDisplay& chosen);

// The loader of the program's modules, for open_display.
bool load_display_module(const char* file, DisplayEntries& entries, std::string& error);
// What the program lends a module of `console`'s (platform/module_abi.h): every entry but
// the PNG writers, which the command line adds (cli/host.h: the files are not the platform's
// to reach).
HostServices program_host(ConsoleState& console);

// Whether the terminal view could stand in for a window that cannot be opened: standard
// output is a terminal that takes escape sequences (TERM is set and not "dumb"). Decided
// here, before the module is loaded.
bool terminal_view_possible(const ConsoleState& console);
// Whether the console's own picture (korvell-drm.so) could stand in for a window that cannot
// be opened: standard input and output are a Linux virtual console and a DRM device is there
// to be opened (KORVELL_DRM_DEVICE, else /dev/dri/card*; where there is none, /dev/fb0) by
// this user.
bool drm_console_possible();
