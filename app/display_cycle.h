#pragma once
// The program's state and its main cycle.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/screen.h"
#include "gfx/turtle.h"
#include "core/clock_random_keys.h"
#include "text/text_output.h"

struct Platform;

enum PatternKind : int { Discs = 0, Squares = 1, Triangles = 2, Lines = 3 };

struct DisplayState {
    float elapsed = 0;
    float display_start = 0;
    double pause_start = 0;
    float home_x = 0, home_y = 0;
    float pos_x = 0, pos_y = 0;
    float size = 0;
    float step = 0;
    float half = 0;
    float third = 0;
    float display_length = 0;
    float delay = 0;
    float kind = 0;
    float first_segment = 0;
    float colour = 0;
    float status_shown = 0;
    std::string turtle_commands;
    std::string key;
    float quit = 0;
};

// Everything one running program owns. Tests build as many as they like side by side.
struct Machine {
    DisplayState display;
    ScreenState screen;
    TextState text;
    RandomState random;
    ClockState clock;
    VariableTable variables;
    uint16_t turtle_commands_handle = 0;
    Platform* platform = nullptr;
    long frame_limit = 0;  // 0: no limit; else the cycle ends after this frame
    long frames_run = 0;

    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// A machine on the text screen, as the program finds it, talking to `platform`.
std::unique_ptr<Machine> make_machine(Platform& platform);

void start_display(Machine& m);
void run_frame(Machine& m);
void pause_frame(Machine& m);
void wrap_position(DisplayState& d);

// start_display, then frames until quit is set (or the frame limit is reached). The
// closing screen is the caller's next step, so that it can keep the last picture first.
void run_display(Machine& m);
