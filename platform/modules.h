#pragma once
// The window (SDL2, X11) and the terminal view (libsixel, libchafa) are loadable modules,
// opened only when a run uses them: a headless run maps none of their libraries. A module
// takes the program's own functions (the terminal's restore state above all) from the
// executable, which exports them.
#include <string>

#include "core/platform.h"
#include "platform/terminal_view/terminal_view.h"
#include "platform/window/window.h"

// The entry points each module exports; the loader finds them by name.
#define KORVELL_MODULE_ENTRY __attribute__((visibility("default")))
extern "C" {
// The version the module was built for: one of another version is not taken.
KORVELL_MODULE_ENTRY const char* korvell_window_module_version();
KORVELL_MODULE_ENTRY WindowState* korvell_open_window(const WindowOptions* options, HeadlessState* base,
                                                      Platform* platform, std::string* error);
KORVELL_MODULE_ENTRY void korvell_close_window(WindowState* window);

KORVELL_MODULE_ENTRY const char* korvell_terminal_module_version();
KORVELL_MODULE_ENTRY TerminalView* korvell_open_terminal_view(TerminalMethod method, HeadlessState* base,
                                                              Platform* platform, std::string* error);
KORVELL_MODULE_ENTRY void korvell_close_terminal_view(TerminalView* view);
}

struct WindowModule {
    decltype(&korvell_open_window) open = nullptr;
    decltype(&korvell_close_window) close = nullptr;
};
struct TerminalModule {
    decltype(&korvell_open_terminal_view) open = nullptr;
    decltype(&korvell_close_terminal_view) close = nullptr;
};

// Loads korvell-window.so (korvell-terminal.so) from beside the executable, else from the
// library folder it was installed with; false and a one-line message in `error` when there
// is none or it cannot be loaded. A loaded module stays for the whole run.
bool load_window_module(WindowModule& module, std::string& error);
bool load_terminal_module(TerminalModule& module, std::string& error);
