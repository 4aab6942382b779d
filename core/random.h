#pragma once
// The 24-bit random generator: a linear congruence, seeded from the top words of a double.
#include <cstdint>

struct RandomState {
    uint32_t value = 327680;  // 0x050000; the top byte stays 0
    bool operator==(const RandomState&) const = default;
};

void reseed_random(RandomState& random, double seed);
// Mixes `extra` into a seed just made, for runs that start in the same hundredth and must
// still differ (one per screen under a screensaver daemon). Nothing else calls it: every other
// run keeps the time of day as its only seed.
void mix_into_seed(RandomState& random, uint64_t extra);
float next_random(RandomState& random);
