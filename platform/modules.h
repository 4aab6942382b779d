#pragma once
// The loader of the display modules (their entries in platform/module_abi.h): each is
// opened only when a run uses it, from beside the executable, else from the library folder
// it was installed with.
#include <string>

#include "platform/console.h"
#include "platform/module_abi.h"

struct WindowModule {
    decltype(&korvell_open_window) open = nullptr;
    decltype(&korvell_close_window) close = nullptr;
};
struct TerminalModule {
    decltype(&korvell_open_terminal_view) open = nullptr;
    decltype(&korvell_close_terminal_view) close = nullptr;
};

struct DrmModule {
    decltype(&korvell_open_drm_view) open = nullptr;
    decltype(&korvell_close_drm_view) close = nullptr;
};

// The two windows: Xlib's own, for X11 without a GPU and for the windows of other programs
// (korvell-x11.so), and SDL2's for the rest (korvell-sdl.so); and the layers of a Wayland
// desktop, a wallpaper or an overlay (korvell-wayland.so).
enum class WindowKind { X11, Sdl, Wayland };

// false and a one-line message in `error` when there is none or it cannot be loaded. A
// loaded module stays for the whole run.
bool load_window_module(WindowModule& module, WindowKind kind, std::string& error);
bool load_terminal_module(TerminalModule& module, std::string& error);
bool load_drm_module(DrmModule& module, std::string& error);

// Whether the terminal view could stand in for a window that cannot be opened: standard
// output is a terminal that takes escape sequences (TERM is set and not "dumb"). Decided
// here, before the module is loaded.
bool terminal_view_possible(const ConsoleState& base);

// Whether the console's own picture (korvell-drm.so) could stand in for a window that cannot
// be opened: standard input and output are a Linux virtual console and a DRM device is there
// to be opened (KORVELL_DRM_DEVICE, else /dev/dri/card*; where there is none, /dev/fb0) by
// this user.
bool drm_console_possible();
