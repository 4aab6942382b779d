#pragma once
// The 24-bit random generator: a linear congruence, seeded from the top words of a double.
#include <cstdint>

struct RandomState {
    uint32_t value = 327680;  // 0x050000; the top byte stays 0
    bool operator==(const RandomState&) const = default;
};

void reseed_random(RandomState& random, double seed);
float next_random(RandomState& random);
