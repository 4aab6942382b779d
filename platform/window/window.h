#pragma once
// The window backend on SDL2: the picture in a window (or a foreign window, for a
// screensaver daemon) and the PC keyboard. Time, redirected input and the text screen
// are delegated to the headless backend it wraps.
#include <string>

#include "core/platform.h"

struct HeadlessState;
struct WindowState;

struct WindowOptions {
    int scale = 0;  // 0: the largest whole factor that fits the screen
    bool fullscreen = false;
    bool root = false;  // draw into $XSCREENSAVER_WINDOW or the root window
    bool has_window_id = false;
    unsigned long window_id = 0;
    std::string screenshot_dir;  // where PrtSc saves pictures; empty: the current folder
};

// Opens the window and fills every entry of `platform`; nullptr and a one-line message in
// `error` when no window can be opened.
WindowState* open_window(const WindowOptions& options, HeadlessState& base, Platform& platform, std::string& error);
void close_window(WindowState* window);
