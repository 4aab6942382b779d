#pragma once
// The countdown, the status value and the keyboard commands.
#include "core/rect.h"

struct Machine;

// Prints the countdown, unless its cells already show the same text and nothing has drawn
// over them since.
void show_countdown(Machine& m);
// The frame buffer's changed rectangle since the last show, taken (the countdown splits it).
Rect take_changed(Machine& m);
void expire_status(Machine& m);
void handle_key(Machine& m);
