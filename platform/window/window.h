#pragma once
// The window backend on SDL2: the picture in a window (or a foreign window, for a
// screensaver daemon) and the PC keyboard. Time, redirected input and the text screen
// are delegated to the console it wraps.
#include <string>

#include "core/platform.h"
#include "platform/module_abi.h"

struct ConsoleState;
struct WindowState;

// Opens the window and fills every entry of `platform`; nullptr and a one-line message in
// `error` when no window can be opened.
WindowState* open_window(const WindowOptions& options, ConsoleState& base, Platform& platform, std::string& error);
void close_window(WindowState* window);
