#include "platform/window/pixel_format.h"

uint32_t pack_pixel(const uint32_t masks[3], uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t value[3] = {r, g, b};
    uint32_t pixel = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t mask = masks[i];
        if (mask == 0) continue;
        const int bits = std::popcount(mask);
        const uint32_t v = bits >= 8 ? uint32_t(value[i]) << (bits - 8) : uint32_t(value[i]) >> (8 - bits);
        pixel |= (v << std::countr_zero(mask)) & mask;
    }
    return pixel;
}
