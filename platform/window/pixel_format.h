#pragma once
// Pixels as a driver's memory holds them: rectangles of window pixels, the palette as the
// pixel values of one format, and the store of one value. What the picture (picture.h) and
// its shrinking (shrink.h) both write with, kept apart so that neither includes the other.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A rectangle of window pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The palette as the pixel values of one format: `value[16]` is black.
struct PixelFormat {
    uint32_t masks[3] = {};  // red, green and blue
    int bytes = 4;           // a pixel's size
    uint32_t value[17] = {};
};

// A colour of 8-bit channels as the pixel value of the format with these masks.
uint32_t pack_pixel(const uint32_t masks[3], uint8_t r, uint8_t g, uint8_t b);
// Stores one pixel value of `bytes` bytes, in the machine's byte order.
inline void put_pixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
    case 4: std::memcpy(p, &v, 4); break;
    case 2: {
        const uint16_t v16 = uint16_t(v);
        std::memcpy(p, &v16, 2);
        break;
    }
    case 3:
        if constexpr (std::endian::native == std::endian::little)
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        else
            p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
        break;
    default: *p = uint8_t(v); break;
    }
}
