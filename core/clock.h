#pragma once
// The time of day in seconds, as the program reads it: the platform's local time, or a
// simulated clock (--start-time) that moves one hundredth at each reading made while
// waiting, and never waits for real time, or the platform's time moved so that the first
// reading is a given time of day (--seed-time): a run in real time that can be named.
//
// Beside the time of day, the run's own time: hundredths counted on from the first reading
// across midnight, for what lasts by the program's clock (a recording's frames). The
// program's own rules (the display timer, the pause) keep comparing times of day as they
// always have; this count is the one place a reading is carried over midnight for anyone else.
#include <cstdint>

#include "core/platform.h"

constexpr int32_t hundredths_per_day = 8640000;

struct ClockState {
    bool simulated = false;
    int32_t hundredths = 0;  // simulated time of day, 0..8639999
    int32_t seed = -1;       // the first real reading reads as this time of day; -1: as it is
    bool started = false;    // the first reading has been made
    int32_t offset = 0;      // added to the platform's readings, from the first one on
    int32_t first = 0;       // the first reading: the time of day the run started at
    // Each show reads the real clock for its time, as a recording's frames need; else a show
    // has the time of the reading before it (the program reads the clock only where its
    // rules do: a locked display at delay 0 never does).
    bool read_at_show = false;
    int32_t last_reading = -1;  // the latest reading counted in run_time; -1: none yet
    int64_t run_time = 0;       // hundredths since the first reading, across midnight
    bool operator==(const ClockState&) const = default;
};

inline int32_t hundredths_of_day(const TimeOfDay& t) {
    return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

// The present reading in hundredths of the day.
int32_t clock_hundredths(const ClockState& clock, const Platform& platform);
// The same, in seconds as single precision.
float clock_seconds(const ClockState& clock, const Platform& platform);
// The program's reading: the same, and the first one starts the clock (the offset a seed
// asks for, the time of day the run started at) without a reading of its own.
float take_clock_seconds(ClockState& clock, const Platform& platform);
// The run's time for a show, or for the end of a recording: the simulated clock as it stands;
// the real one read anew when read_at_show asks for it, else at its latest reading.
int64_t run_hundredths(ClockState& clock, const Platform& platform);
// Between two readings of a waiting loop: the simulated clock moves one hundredth; the real
// clock lets up to `seconds` pass.
void wait_for_clock(ClockState& clock, const Platform& platform, double seconds);
