#pragma once
// The palette as the displays and files want it: 8 bits a channel.
#include <cstdint>

struct Rgb {
    uint8_t r, g, b;
};

// 6-bit palette level to 8 bits: (v * 255 + 31) / 63.
inline uint8_t level_to_8bit(uint8_t v) { return uint8_t((v * 255 + 31) / 63); }

inline void palette_to_rgb(const uint8_t palette[16][3], Rgb out[16]) {
    for (int i = 0; i < 16; ++i)
        out[i] = Rgb{level_to_8bit(palette[i][0]), level_to_8bit(palette[i][1]), level_to_8bit(palette[i][2])};
}

// 0xAARRGGBB.
inline uint32_t pack_rgb(Rgb c, uint8_t alpha = 0) {
    return uint32_t(alpha) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}
