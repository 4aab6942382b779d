#pragma once
// The one interface between the core and the outside world. A backend (headless terminal,
// SDL window, or a test's scripted platform) fills in the table; the core only calls it.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct ScreenState;

struct TimeOfDay {
    int hours;       // 0..23
    int minutes;     // 0..59
    int seconds;     // 0..59
    int hundredths;  // 0..99
};

// One entry of the keyboard queue, as a PC keyboard delivers it.
struct KeyEvent {
    uint8_t character;
    uint8_t scan;
};

struct Platform {
    void* context = nullptr;

    // Local time of day.
    TimeOfDay (*time_of_day)(void* context) = nullptr;

    // Let about `seconds` pass (the clock can have moved by then); keeps the display
    // responsive meanwhile. May return early.
    void (*wait)(void* context, double seconds) = nullptr;

    // Console keyboard queue: takes the oldest key into *key and returns true, or returns
    // false at once when none is waiting.
    bool (*take_key)(void* context, KeyEvent* key) = nullptr;

    // True when standard input is redirected (a pipe, FIFO, socket or regular file).
    bool input_redirected = false;

    // Redirected standard input: the next byte, waiting for it; -1 at the end of input.
    int (*read_input_byte)(void* context) = nullptr;

    // The picture has changed: show the frame buffer through its palette.
    void (*show)(void* context, const ScreenState& screen) = nullptr;

    // The text screen of mode 0: text as it is printed (UTF-8), and a clear.
    void (*console_write)(void* context, std::string_view utf8) = nullptr;
    void (*console_clear)(void* context) = nullptr;
};
