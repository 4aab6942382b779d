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

struct ConsoleState;
struct TerminalView;

// Takes over the terminal (raw keys, alternate screen, cursor hidden) and fills every entry
// of `platform`; nullptr and a one-line message in `error` when it cannot. The screen is
// given back when the text screen is first used after the picture, or at close, or by
// restore_terminal_now on a signal.
TerminalView* open_terminal_view(TerminalMethod method, ConsoleState& base, Platform& platform, std::string& error);
void close_terminal_view(TerminalView* view);
