#pragma once
// The display modules' side of the loader: what a run asks of a module, what the program
// lends it, and the three entry points every module exports, found by name
// (platform/displays.h loads them). The windows (Xlib; SDL2; Wayland's layer shell), the
// terminal view (libsixel, libchafa) and the console's picture (libdrm) are modules so that a
// headless run maps none of their libraries.
//
// Everything here is plain C data and C function pointers: a module is built on its own, and
// nothing of the C++ library (a string, an exception) may cross between it and the program.
// A module links what it needs of the program's stateless code (the core, the clock and
// write helpers, the key tables) itself; what has state of the program's (the console, the
// terminal's restore settings and the signal flags, which a signal handler must find in
// one place) it reaches only through the HostServices the program hands it at opening. The
// program exports nothing.
#include <cstddef>
#include <cstdint>

#include "core/platform.h"
#include "platform/display_choices.h"
#include "platform/terminal.h"

struct ConsoleState;  // the program's: a module hands it back to the host, never reads it
struct ScreenState;

// What a run asks of whichever module opens its display. It and its strings live until
// the display is closed.
struct DisplayRequest {
    WindowOptions window;
    TerminalMethod terminal_method = TerminalMethod::Auto;
    const char* screenshot_dir = "";  // where a window's PrtSc saves pictures; "": the current folder
};

// What a backend waiting for redirected input gives the console to wait on besides it.
struct InputWait {
    int fd = -1;  // one more descriptor to wake for; -1: none
    short events = 0;
    int timeout_ms = 100;
};

// What the program lends a module: its console (time, redirected input, the text screen,
// the terminal's keys) and the state a signal handler must find in one place. Every entry
// is set; `console` is handed back to the entries that take it.
struct HostServices {
    ConsoleState* console = nullptr;
    bool input_redirected = false;  // a pipe, FIFO, socket or regular file
    bool input_is_terminal = false;
    bool output_is_terminal = false;

    // The console backend's own entries (platform/console.h tells what each does).
    TimeOfDay (*time_of_day)(ConsoleState* console) = nullptr;
    void (*console_write)(ConsoleState* console, const char* utf8, size_t n) = nullptr;
    void (*console_clear)(ConsoleState* console) = nullptr;
    int (*wait_input_byte)(ConsoleState* console, void* context,
                           int (*service)(void* context, InputWait* wait)) = nullptr;
    void (*start_terminal_keys)(ConsoleState* console) = nullptr;
    bool (*terminal_raw)(const ConsoleState* console) = nullptr;
    bool (*terminal_gone)(const ConsoleState* console) = nullptr;
    // The terminal's keys into the console's queue; the bytes read are also handed to
    // `heard` (when given), for a module that looks for the terminal's answers among them.
    void (*read_terminal_keys)(ConsoleState* console, void* context,
                               void (*heard)(void* context, const uint8_t* bytes, size_t n)) = nullptr;
    KeyResult (*next_key)(ConsoleState* console, KeyEvent* key) = nullptr;
    void (*console_wait)(ConsoleState* console, double seconds) = nullptr;
    KeyResult (*take_key)(ConsoleState* console, KeyEvent* key) = nullptr;

    // The terminal's one copy of its restore state (platform/terminal.h).
    bool (*enter_raw_terminal)(TerminalState* terminal, int fd) = nullptr;
    void (*restore_terminal)(TerminalState* terminal) = nullptr;
    void (*arm_screen_restore)(int fd, const char* bytes, size_t n) = nullptr;
    void (*disarm_screen_restore)() = nullptr;
    bool (*screen_restore_armed)() = nullptr;
    // A display's own way back (the console's picture), called at every end that does not
    // close it: a signal, a crash, a sudden end.
    void (*arm_display_give_back)(void (*give_back)()) = nullptr;
    void (*disarm_display_give_back)() = nullptr;

    // The signal flags (platform/signals.h, platform/stop_flag.h): the stop signal caught,
    // continued since the last call, the time spent in a display library marked for the stop
    // signal's watcher, and the end of a run from inside a display library (`message`
    // nullptr: a quiet end), which never returns.
    int (*stop_signal_caught)() = nullptr;
    // Standard error itself while a library's words are taken from it (platform/stop_flag.h).
    int (*captured_stderr)() = nullptr;
    void (*set_captured_stderr)(int fd) = nullptr;
    bool (*take_continued)() = nullptr;
    void (*enter_display_library)() = nullptr;
    void (*leave_display_library)() = nullptr;
    void (*end_run_suddenly)(int status, const char* message) = nullptr;

    // The screen as a PNG file; false with a one-line message in `error`.
    bool (*write_png)(const char* path, const ScreenState* screen, char* error, size_t error_room) = nullptr;
    // Rows y0..y1-1 of the screen as a PNG, handed to `append` in pieces; false when it cannot
    // be made (out of memory), with nothing handed.
    bool (*encode_png_rows)(const ScreenState* screen, int y0, int y1, void* context,
                            void (*append)(void* context, const uint8_t* bytes, size_t n)) = nullptr;
};

#define KORVELL_MODULE_ENTRY __attribute__((visibility("default")))
extern "C" {
// The version the module was built for: one of another version is not taken.
KORVELL_MODULE_ENTRY const char* korvell_module_version();
// Opens the display over the host's console and fills every entry of `platform`; nullptr
// and a one-line message in `error` when it cannot. A module that is not the one for this
// run (the X11 window where there is a GPU to draw with, for one) sets *declined and says
// nothing: the next module is asked.
KORVELL_MODULE_ENTRY void* korvell_open_display(const DisplayRequest* request, const HostServices* host,
                                                Platform* platform, char* error, size_t error_room, bool* declined);
KORVELL_MODULE_ENTRY void korvell_close_display(void* display);
}
