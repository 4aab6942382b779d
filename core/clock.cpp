#include "core/clock.h"

int32_t clock_hundredths(const ClockState& clock, const Platform& platform) {
    if (clock.simulated) return clock.hundredths;
    return hundredths_of_day(platform.time_of_day(platform.context));
}

float clock_seconds(const ClockState& clock, const Platform& platform) {
    // n / 100 correctly rounded to single: the double quotient is within half an ulp of
    // a double, far finer than a single's spacing, and n has no ties at single precision
    // that the double rounding could move.
    return float(double(clock_hundredths(clock, platform)) / 100.0);
}

void wait_for_clock(ClockState& clock, const Platform& platform, double seconds) {
    if (clock.simulated) {
        clock.hundredths = (clock.hundredths + 1) % hundredths_per_day;
        return;
    }
    platform.wait(platform.context, seconds);
}
