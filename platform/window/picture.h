#pragma once
// The picture as a window shows it: where it lies in the window (a whole factor centred on
// black, or shrunk to fit a small foreign window), and its pixels scaled into a driver's
// memory as pixel values of the driver's format.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/rect.h"

struct WindowBase;

// A rectangle of window pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

bool intersect(const PixelRect& a, const PixelRect& b, PixelRect& out);

// Where the picture goes in an output of ow x oh.
PixelRect picture_rect(const WindowBase& w, int ow, int oh);
// The pixels of the picture at `pic` that show any of the frame buffer's rectangle `r`.
PixelRect picture_part(const PixelRect& pic, const Rect& r);

// The palette as the pixel values of one format: `value[16]` is black.
struct PixelFormat {
    uint32_t masks[3] = {};  // red, green and blue
    int bytes = 4;           // a pixel's size
    uint32_t value[17] = {};
};

// A colour of 8-bit channels as the pixel value of the format with these masks.
uint32_t pack_pixel(const uint32_t masks[3], uint8_t r, uint8_t g, uint8_t b);
// `f.value` for the palette of `w`, with `f.masks`.
void map_palette(const WindowBase& w, PixelFormat& f);

// The part `d` of the picture lying at `pic` (whole factors replicate pixels; a picture
// shrunk to fit averages), as pixel values of `f`, into `pixels` (the place of d's top left
// corner) with `pitch`.
void scale_into(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
                int pitch);
// The shrinking case alone (shrink.cpp).
void shrink_into(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
                 int pitch);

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
