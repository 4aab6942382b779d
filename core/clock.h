#pragma once
// The time of day in seconds, as the program reads it: the platform's local time, or a
// simulated clock (--start-time) that moves one hundredth at each reading made while
// waiting, and never waits for real time.
#include <cstdint>

#include "core/platform.h"

constexpr int32_t hundredths_per_day = 8640000;

struct ClockState {
    bool simulated = false;
    int32_t hundredths = 0;  // simulated time of day, 0..8639999
    bool operator==(const ClockState&) const = default;
};

inline int32_t hundredths_of_day(const TimeOfDay& t) {
    return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

// The present reading in hundredths of the day.
int32_t clock_hundredths(const ClockState& clock, const Platform& platform);
// The same, in seconds as single precision.
float clock_seconds(const ClockState& clock, const Platform& platform);
// Between two readings of a waiting loop: the simulated clock moves one hundredth; the real
// clock lets up to `seconds` pass.
void wait_for_clock(ClockState& clock, const Platform& platform, double seconds);
