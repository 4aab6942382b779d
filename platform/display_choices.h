#pragma once
// What a run may choose of its display, as plain C values: the command line reads them
// (cli/options.h) and a display module is handed them in its request (platform/module_abi.h),
// one record for both. Here, on their own, so that the options need nothing of the module
// boundary, and the boundary nothing of the options.

// The layers of a Wayland desktop (korvell-wayland.so): the picture as its wallpaper, or as
// an overlay above every window until the user is back.
enum class DesktopLayer { None, Wallpaper, Overlay };

// A window's options (--scale, --fullscreen, --root, --window-id, --wallpaper, --overlay).
struct WindowOptions {
    int scale = 0;  // 0: the largest whole factor that fits the screen
    bool fullscreen = false;
    bool root = false;  // draw into $XSCREENSAVER_WINDOW or the root window
    bool has_window_id = false;
    unsigned long window_id = 0;
    DesktopLayer layer = DesktopLayer::None;
};

// How the terminal view draws the picture (--terminal[=METHOD]); Auto: the best the
// terminal answers for.
enum class TerminalMethod { Auto, Kitty, Sixel, Iterm2, Blocks };
