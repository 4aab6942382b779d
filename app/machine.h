#pragma once
// Everything one running program owns. Tests build as many as they like side by side.
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/platform.h"
#include "core/random.h"
#include "gfx/region_fill.h"
#include "gfx/screen.h"
#include "gfx/turtle.h"
#include "text/text_output.h"

enum class PatternKind : int { Discs = 0, Squares = 1, Triangles = 2, Lines = 3 };

// The display's variables. The numbers are single precision, as the program has always kept
// them: the walk, the sizes and the display timer round as singles do, and the pictures
// depend on it. The pause start alone is double, as the pause compares in double.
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
    float colour = 0;
    PatternKind kind = PatternKind::Discs;
    bool first_segment = false;  // the next line segment starts a new display: move unseen
    bool status_shown = false;   // the pause or size is shown top left, to be blanked
    bool quit = false;           // a key that is no command was pressed
    std::string turtle_commands;
    std::string key;
    bool operator==(const DisplayState&) const = default;
};

// The display length that locks the display: L goes no further, and there the timer and its
// countdown stop (the countdown blanked), so the same display stays on, even past N.
constexpr float locked_display_length = 125;

// The countdown's last number and its text: at delay 0 on the simulated clock the number
// stands, and formatting it again every frame was a good part of the frame.
struct CountdownText {
    float value = -1;  // never a countdown
    std::string text;
};

struct Machine {
    DisplayState display;
    ScreenState screen;
    TextState text;
    RandomState random;
    ClockState clock;
    VariableTable variables;
    FillSpans fill_spans;
    CountdownText countdown;
    uint16_t turtle_commands_handle = 0;
    Platform* platform = nullptr;  // the run's only one
    long frame_limit = 0;          // 0: no limit; else the cycle ends after this frame
    long frames_run = 0;
    // Keys pressed before the first frame (the command line's settings): the key polls take
    // them first, one a frame, as they take typed keys.
    std::string start_keys;
    // Mixed into the walk's seed when not 0: the id of the screensaver's window, so that the
    // hacks a daemon starts on several screens in the same hundredth draw different pictures.
    uint64_t seed_mix = 0;

    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// A machine on the text screen, as the program finds it, talking to `platform` (completed
// with complete_platform: every entry set).
std::unique_ptr<Machine> make_machine(Platform& platform);

// The clock as the machine reads it.
inline float machine_seconds(Machine& m) { return take_clock_seconds(m.clock, *m.platform); }
