#pragma once
// A platform for tests: a clock that returns given readings (or stands still), a key queue
// the test fills, redirected input from a string, and a record of what reached the console.
#include <deque>
#include <string>
#include <vector>

#include "core/platform.h"
#include "text/text_output.h"

struct ScriptedPlatform {
    Platform platform;
    // Clock: each time_of_day call takes the next reading (in hundredths of the day) from
    // `readings`; when they run out the last one repeats. `reads` counts the calls.
    std::deque<int> readings{12 * 360000};
    int last_reading = 12 * 360000;
    int reads = 0;
    int waits = 0;
    std::deque<KeyEvent> keys;
    bool redirected = false;
    std::string input;  // redirected standard input
    size_t input_pos = 0;
    std::string console;  // what the text screen printed, UTF-8
    int console_clears = 0;
    int shows = 0;
    int64_t shown_at = -1;  // the time the last show handed over
    int pictures_left = 0;  // leave_picture calls
    std::string console_when_left;
};

inline void init_scripted(ScriptedPlatform& sp) {
    Platform& p = sp.platform;
    p.context = &sp;
    p.time_of_day = [](void* c) {
        auto& s = *static_cast<ScriptedPlatform*>(c);
        ++s.reads;
        if (!s.readings.empty()) {
            s.last_reading = s.readings.front();
            s.readings.pop_front();
        }
        int n = s.last_reading;
        return TimeOfDay{n / 360000, n / 6000 % 60, n / 100 % 60, n % 100};
    };
    p.wait = [](void* c, double) { ++static_cast<ScriptedPlatform*>(c)->waits; };
    p.take_key = [](void* c, KeyEvent* k) {
        auto& s = *static_cast<ScriptedPlatform*>(c);
        if (s.keys.empty()) return KeyResult::None;
        *k = s.keys.front();
        s.keys.pop_front();
        return KeyResult::Key;
    };
    p.read_input_byte = [](void* c) {
        auto& s = *static_cast<ScriptedPlatform*>(c);
        if (s.input_pos >= s.input.size()) return -1;
        return int(static_cast<unsigned char>(s.input[s.input_pos++]));
    };
    p.show = [](void* c, const ScreenState&, const ChangedParts&, int64_t hundredths) {
        auto& s = *static_cast<ScriptedPlatform*>(c);
        ++s.shows;
        s.shown_at = hundredths;
    };
    p.leave_picture = [](void* c) {
        auto& s = *static_cast<ScriptedPlatform*>(c);
        ++s.pictures_left;
        s.console_when_left = s.console;
    };
    p.console_write = [](void* c, const char* t, size_t n) { static_cast<ScriptedPlatform*>(c)->console.append(t, n); };
    p.console_clear = [](void* c) { ++static_cast<ScriptedPlatform*>(c)->console_clears; };
}

// What a text screen printed, passed to the scripted console (the machine does this itself).
inline void pass_console(ScriptedPlatform& sp, TextState& text) { pass_console_output(text, sp.platform); }

// Hundredths of the day for h:m:s.cc.
inline int hms(int h, int m, int s, int cc = 0) { return ((h * 60 + m) * 60 + s) * 100 + cc; }
