#pragma once
// The terminal view: the picture inside the terminal the program runs in, for a text
// console or an SSH session. kitty graphics, sixel or iTerm2's inline images show the exact
// pixels where the terminal has one of them (asked through tmux's passthrough inside tmux);
// elsewhere a character picture (libchafa) scaled to the terminal's size. Keys come
// from the same terminal. Time, redirected input and the text screen are delegated to the
// console it wraps.
#include <string>

#include "core/platform.h"
#include "platform/module_abi.h"

struct TerminalView;

// The module's open and close (platform/display_module.h names them its entry points).
// Opening takes over the terminal (raw keys, alternate screen, cursor hidden) and fills
// every entry of `platform`, returning the view's record; nullptr and a one-line message in
// `error` when it cannot. It never declines. The screen is given back when the text screen
// is first used after the picture, or at close, or by the host's restore on a signal.
void* open_terminal_view(const DisplayRequest& request, const HostServices& host, Platform& platform,
                         std::string& error, bool& declined);
void close_terminal_view(TerminalView* view);
