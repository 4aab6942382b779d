#include "core/random.h"

#include <cstring>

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
