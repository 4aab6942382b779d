#pragma once
// The main cycle: a display's start, one frame (timer, countdown, colour, random step,
// painter, show, pause, key poll) and the run of frames.
#include "app/machine.h"

void start_display(Machine& m);
void run_frame(Machine& m);
void pause_frame(Machine& m);
// Hands the platform what changed: the picture (with its changed rectangle) and the text
// screen's output.
void show_picture(Machine& m);

// start_display, then frames until quit is set (or the frame limit is reached). The
// closing screen is the caller's next step, so that it can keep the last picture first.
void run_display(Machine& m);
