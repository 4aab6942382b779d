#pragma once
// Time of day in seconds, the 24-bit random generator, the key poll and upper-casing.
#include <cstdint>
#include <string>
#include <string_view>

struct Platform;

struct RandomState {
    uint32_t value = 327680;  // 0x050000; the top byte stays 0
};

// The clock is the platform's local time of day, or a simulated one (--start-time) that
// moves one hundredth at each reading made while waiting, and never waits for real time.
struct ClockState {
    Platform* platform = nullptr;
    bool simulated = false;
    int32_t hundredths = 0;  // simulated time of day, 0..8639999
};

float clock_seconds(ClockState& clock);
// Between two readings of a waiting loop: the simulated clock moves one hundredth; the real
// clock lets up to `seconds` pass.
void wait_for_clock(ClockState& clock, double seconds);

void reseed_random(RandomState& random, double seed);
float next_random(RandomState& random);

// Never waits at the console; reads one byte of redirected input, waiting for it, and
// throws InputEnded at its end.
std::string poll_key(Platform& platform);
std::string to_upper(std::string_view text);

// True when a key with character code 0 and this scan code is delivered as two characters.
bool is_delivered_scan_code(uint8_t scan);
