#include "core/clock.h"

#include "core/failure.h"

namespace {

int32_t moved(int32_t reading, int32_t offset) {
    reading += offset;
    if (reading < 0) return reading + hundredths_per_day;
    if (reading >= hundredths_per_day) return reading - hundredths_per_day;
    return reading;
}

// n / 100 correctly rounded to single: the double quotient is within half an ulp of
// a double, far finer than a single's spacing, and n has no ties at single precision
// that the double rounding could move.
float seconds_of(int32_t hundredths) { return float(double(hundredths) / 100.0); }

// A reading counted in the run's time. A real clock set back by less than half a day is taken
// as no time passing; a step back by more is midnight passed.
int32_t counted(ClockState& clock, int32_t reading) {
    if (clock.last_reading >= 0) {
        int32_t step = reading - clock.last_reading;
        if (step < -hundredths_per_day / 2) step += hundredths_per_day;
        if (step > 0) clock.run_time += step;
    }
    clock.last_reading = reading;
    return reading;
}

}  // namespace

int32_t clock_hundredths(const ClockState& clock, const Platform& platform) {
    if (clock.simulated) return clock.hundredths;
    return moved(hundredths_of_day(platform.time_of_day(platform.context)), clock.offset);
}

float clock_seconds(const ClockState& clock, const Platform& platform) {
    return seconds_of(clock_hundredths(clock, platform));
}

float take_clock_seconds(ClockState& clock, const Platform& platform) {
    if (clock.started) return seconds_of(counted(clock, clock_hundredths(clock, platform)));
    clock.started = true;
    if (clock.simulated) {
        clock.first = clock.hundredths;
    } else {
        const int32_t reading = hundredths_of_day(platform.time_of_day(platform.context));
        if (clock.seed >= 0) clock.offset = clock.seed - reading;
        clock.first = moved(reading, clock.offset);
    }
    return seconds_of(counted(clock, clock.first));
}

int64_t run_hundredths(ClockState& clock, const Platform& platform) {
    if (clock.simulated || (clock.read_at_show && clock.started)) counted(clock, clock_hundredths(clock, platform));
    return clock.run_time;
}

void wait_for_clock(ClockState& clock, const Platform& platform, double seconds) {
    if (clock.simulated) {
        clock.hundredths = (clock.hundredths + 1) % hundredths_per_day;
        return;
    }
    // A pause reads only the clock and waits: a stop ends it, as the end of input does.
    if (stop_requested(platform)) throw InputEnded{};
    platform.wait(platform.context, seconds);
    if (stop_requested(platform)) throw InputEnded{};
}
