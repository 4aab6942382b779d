#pragma once
// The display modules' side of the loader: what a run asks of them, and the entry points
// each module exports, found by name (platform/modules.h loads them). The windows (Xlib; SDL2),
// the terminal view (libsixel, libchafa) and the console's picture (libdrm) are modules so that a headless run maps
// none of their libraries; a module takes the program's own functions (the terminal's restore state above all) from the
// executable, which exports them.
#include <string>

#include "core/platform.h"

struct ConsoleState;
struct WindowBase;
struct TerminalView;
struct DrmView;

// The layers of a Wayland desktop (korvell-wayland.so): the picture as its wallpaper, or as
// an overlay above every window until the user is back.
enum class DesktopLayer { None, Wallpaper, Overlay };

struct WindowOptions {
    int scale = 0;  // 0: the largest whole factor that fits the screen
    bool fullscreen = false;
    bool root = false;  // draw into $XSCREENSAVER_WINDOW or the root window
    bool has_window_id = false;
    unsigned long window_id = 0;
    std::string screenshot_dir;  // where PrtSc saves pictures; empty: the current folder
    // --wallpaper, --overlay
    DesktopLayer layer = DesktopLayer::None;
};

enum class TerminalMethod { Auto, Kitty, Sixel, Iterm2, Blocks };

#define KORVELL_MODULE_ENTRY __attribute__((visibility("default")))
extern "C" {
// The version the module was built for: one of another version is not taken.
KORVELL_MODULE_ENTRY const char* korvell_window_module_version();
// Opens the window over the console `base` and fills every entry of `platform`; nullptr and
// a one-line message in `error` when no window can be opened. A window module that is not the
// one for this run (the X11 window where there is a GPU to draw with, for one) sets
// *declined and says nothing: the next module is asked.
KORVELL_MODULE_ENTRY WindowBase* korvell_open_window(const WindowOptions* options, ConsoleState* base,
                                                     Platform* platform, std::string* error, bool* declined);
KORVELL_MODULE_ENTRY void korvell_close_window(WindowBase* window);

KORVELL_MODULE_ENTRY const char* korvell_terminal_module_version();
// Takes over the terminal of `base` and fills every entry of `platform`; nullptr and a
// one-line message in `error` when it cannot.
KORVELL_MODULE_ENTRY TerminalView* korvell_open_terminal_view(TerminalMethod method, ConsoleState* base,
                                                              Platform* platform, std::string* error);
KORVELL_MODULE_ENTRY void korvell_close_terminal_view(TerminalView* view);

KORVELL_MODULE_ENTRY const char* korvell_drm_module_version();
// Takes over the Linux console standard output is on (its DRM device and the console) and
// fills every entry of `platform`; nullptr and a one-line message in `error` when it cannot.
KORVELL_MODULE_ENTRY DrmView* korvell_open_drm_view(ConsoleState* base, Platform* platform, std::string* error);
KORVELL_MODULE_ENTRY void korvell_close_drm_view(DrmView* view);
}
