#pragma once
// Presenting: the frame buffer's changes sent to the terminal as kitty graphics edits, sixel
// bands, inline images or cell updates, as fast as the terminal takes them and no faster;
// the terminal's answers read on the way.
#include "platform/terminal_view/view_state.h"

// Rows y0..y1 and columns x0..x1 of the frame buffer changed.
void mark_changed(TerminalView& view, int x0, int y0, int x1, int y1);
// Everything again from a black screen: at the start and after a resize.
void start_over(TerminalView& view);
// CSI 5 n, to the terminal the picture goes to (the one outside tmux, through it).
void ask_for_status(TerminalView& view);
// Everything that can be done without waiting: take a resize, pass output on, present.
void service(TerminalView& view);
// Until the next thing to do: output the terminal can take, a reply or key, a present due.
void wait_for_events(TerminalView& view, double seconds);
// Whether keys are being read from the terminal now (raw, and it has not hung up).
bool reads_terminal(const TerminalView& view);
// Keys, and the terminal's answers among them.
void read_input(TerminalView& view);
void flush_output(TerminalView& view);
void drain_output(TerminalView& view, double seconds);
