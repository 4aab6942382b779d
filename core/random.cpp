#include "core/random.h"

#include <cstring>

void reseed_random(RandomState& random, double seed) {
    uint64_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    const uint32_t w3 = uint32_t(bits >> 48) & 0xFFFF;
    const uint32_t w2 = uint32_t(bits >> 32) & 0xFFFF;
    random.value = (random.value & 0xFF) | ((w2 ^ w3) << 8);
}

void mix_into_seed(RandomState& random, uint64_t extra) {
    // Window ids of one server differ in a few bits: spread them over all 24 first.
    const uint64_t spread = extra * 0x9E3779B97F4A7C15ull;
    random.value = (random.value ^ uint32_t(spread >> 40)) & 0xFFFFFF;
}

float next_random(RandomState& random) {
    random.value = (random.value * 16598013u + 12820163u) & 0xFFFFFF;
    return float(random.value) / 16777216.0f;
}
