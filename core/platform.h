#pragma once
// The one interface between the core and the outside world. A backend (the console, the
// window, the terminal view, the recorder in front of any of them, or a test's scripted
// platform) fills in the table; the core only calls it, and only through the Machine, which
// holds the one Platform pointer of a run.
//
// Why every entry services its backend's own events (window messages, terminal answers,
// resizes) rather than the backend running a loop of its own: the core owns the pause loop.
// With the simulated clock (--start-time) a pause is a count of clock readings, not a
// span of real time, so only the core knows when a pause ends; a backend gets its turn at
// each entry the core calls, and `wait` is where it may sleep.
//
// The entries take plain C types only: a display module fills this table on its side of a
// dlopen boundary (platform/module_abi.h), where no C++ library type may cross.
//
// Every entry is always set: complete_platform gives the ones a backend leaves null an
// entry that does nothing, so no caller tests for null. No backend entry throws: a module's
// code runs on the far side of a dlopen boundary, and an end of input is a result, not an
// exception: a pause and a key poll that find `stop_requested` set end the run as the end of
// input does, by the core's own InputEnded, thrown on this side of every backend.
#include <cstddef>
#include <cstdint>

#include "core/rect.h"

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

enum class KeyResult {
    None,   // no key is waiting
    Key,    // *key holds the oldest key
    Ended,  // no key can come any more (the terminal hung up): ends as the end of input does
};

struct Platform {
    void* context = nullptr;

    // Local time of day. Default: midnight.
    TimeOfDay (*time_of_day)(void* context) = nullptr;

    // Let about `seconds` pass (the clock can have moved by then); keeps the display
    // responsive meanwhile. May return early. Default: returns at once.
    void (*wait)(void* context, double seconds) = nullptr;

    // Console keyboard queue: never waits. Default: no key ever.
    KeyResult (*take_key)(void* context, KeyEvent* key) = nullptr;

    // True when standard input is redirected (a pipe, FIFO, socket or regular file).
    bool input_redirected = false;

    // Redirected standard input: the next byte, waiting for it; -1 at the end of input.
    // Default: the end of input.
    int (*read_input_byte)(void* context) = nullptr;

    // Show the frame buffer through its palette; it changed within the `changed` parts since
    // the last show (none: nothing changed). Called once a frame whether or not anything
    // changed. The core takes the frame buffer's changed parts and hands them here, so a
    // backend reads what changed from them alone, and one that shows less often than it is
    // called keeps its own with add_changed (core/rect.h). `hundredths`: the program's clock
    // at this show, counted on from its first reading across midnight (run_hundredths,
    // core/clock.h). Default: shows nothing.
    //
    // `screen` is the machine's (or a layer's copy of it) and stays where it is: a backend
    // that presents at its own pace (the window at its refresh, the terminal view as the
    // terminal keeps up) reads it again at its later entries, which the core calls while the
    // frame buffer still holds what was shown, up to leave_picture or the display's close.
    // So a display is closed while the machine and the layers in front of it are still there
    // (cli/run.cpp).
    void (*show)(void* context, const ScreenState& screen, const ChangedParts& changed, int64_t hundredths) = nullptr;

    // The text screen takes over from the picture: the closing screen begins. The picture
    // shown last is the last one (the closing screen's clear is never shown), and the screen
    // is not read after this returns; what follows comes through console_write and
    // console_clear. A view that lives on a screen of its own gives it back here, so the text
    // lands on the terminal's own screen; the page keeps its canvas as it is. Called once, after
    // the last show. Default: nothing.
    void (*leave_picture)(void* context) = nullptr;

    // The text screen of mode 0: text as it is printed (UTF-8), and a clear. Default: nowhere.
    void (*console_write)(void* context, const char* utf8, size_t n) = nullptr;
    void (*console_clear)(void* context) = nullptr;

    // Not a backend's entry but a condition the core consults around every pause and key
    // poll: the run is asked to end (a stop signal), as at the end of input. The command line
    // sets it; a signal cuts the backend's wait short. Null: never (a table a test fills by
    // hand need not set it).
    int (*stop_requested)() = nullptr;
};

inline bool stop_requested(const Platform& platform) {
    return platform.stop_requested && platform.stop_requested() != 0;
}

// Gives every entry `platform` leaves null one that does nothing (as described above).
void complete_platform(Platform& platform);

// A layer in front of a backend (the recorder, the frame rate): the layer's own entries, and
// every entry it leaves null forwarded to what it sits in front of as it is, so that an entry
// added to Platform needs no layer to learn it and none becomes a silent no-op.
struct PlatformLayer {
    Platform inner;         // what the layer sits in front of
    void* owner = nullptr;  // the layer's own record, for its entries
};
// The platform with `layer` in front of `inner` (completed first): the entries `overrides`
// sets are called with the PlatformLayer as their context; the rest forward to `inner`, whose
// input_redirected and stop_requested it keeps.
Platform layered(PlatformLayer& layer, Platform inner, const Platform& overrides, void* owner);
inline PlatformLayer& layer_of(void* context) { return *static_cast<PlatformLayer*>(context); }
