#pragma once
// The main cycle: a display's start, one frame (timer, countdown, colour, random step,
// painter, show, pause, key poll) and the run of frames.
#include "app/machine.h"

void start_display(Machine& m);
void run_frame(Machine& m);
// Hands the platform what changed: the picture (with its changed rectangle) and the text
// screen's output.
void show_picture(Machine& m);

// start_display, then frames until quit is set (or the frame limit is reached). The
// closing screen is the caller's next step, so that it can keep the last picture first.
void run_display(Machine& m);

// The same cycle in steps, for a host that cannot block (the page): run_display and run_frame
// are these steps taken one after another, so a stepped run reads the clock
// exactly as a blocking one does.
enum class CycleStep : uint8_t {
    Start,         // start_display and its first show
    Draw,          // a frame's timer, countdown, colour, random step, painter and show
    PauseBegin,    // the pause's first clock reading
    PauseReading,  // one wait of the pause and the clock reading after it
    KeyPoll,       // the key poll and its command; the frame count and the end test
    Ended,
};
struct CycleStepper {
    CycleStep next = CycleStep::Start;
    double waited = 0;  // of the pause, by the last reading
};
// How long the next step lets pass before its clock reading: the pause's wait, on the real
// clock; 0 for every other step. A host that sleeps this long first loses nothing.
double cycle_step_wait(const Machine& m, const CycleStepper& s);
// Takes the next step; false once the cycle has ended (after the step that ended it, which
// also shows the last picture).
bool step_cycle(Machine& m, CycleStepper& s);
