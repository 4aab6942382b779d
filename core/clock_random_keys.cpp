#include "core/clock_random_keys.h"

#include <cstring>

#include "core/failure.h"
#include "core/platform.h"

namespace {
constexpr int32_t hundredths_per_day = 8640000;
}

float clock_seconds(ClockState& clock) {
    int32_t n;
    if (clock.simulated) {
        n = clock.hundredths;
    } else {
        TimeOfDay t = clock.platform->time_of_day(clock.platform->context);
        n = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
    }
    // n / 100 correctly rounded to single: the double quotient is within half an ulp of
    // a double, far finer than a single's spacing, and n has no ties at single precision
    // that the double rounding could move.
    return float(double(n) / 100.0);
}

void wait_for_clock(ClockState& clock, double seconds) {
    if (clock.simulated) {
        clock.hundredths = (clock.hundredths + 1) % hundredths_per_day;
        return;
    }
    if (clock.platform->wait) clock.platform->wait(clock.platform->context, seconds);
}

void reseed_random(RandomState& random, double seed) {
    uint64_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    const uint32_t w3 = uint32_t(bits >> 48) & 0xFFFF;
    const uint32_t w2 = uint32_t(bits >> 32) & 0xFFFF;
    random.value = (random.value & 0xFF) | ((w2 ^ w3) << 8);
}

float next_random(RandomState& random) {
    random.value = (random.value * 16598013u + 12820163u) & 0xFFFFFF;
    return float(random.value) / 16777216.0f;
}

bool is_delivered_scan_code(uint8_t scan) {
    return scan == 3 || scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
           (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) || scan == 75 ||
           scan == 77 || (scan >= 79 && scan <= 140);
}

std::string poll_key(Platform& platform) {
    if (platform.input_redirected) {
        int byte = platform.read_input_byte(platform.context);
        if (byte < 0) throw InputEnded{};
        return std::string(1, char(byte));
    }
    for (;;) {
        KeyEvent key;
        if (!platform.take_key(platform.context, &key)) return std::string();
        if (key.character == 0 && key.scan == 0) continue;  // Ctrl+Break: look at the next key
        const bool extended = key.character == 0 || ((key.character == 224 || key.character == 240) && key.scan != 0);
        if (extended) {
            if (!is_delivered_scan_code(key.scan)) return std::string();
            return std::string{char(0), char(key.scan)};
        }
        if (key.character == 253 || key.character == 224 || key.character == 240) return std::string();
        return std::string(1, char(key.character));
    }
}

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 97 && u <= 122) c = char(u - 32);
    }
    return out;
}
