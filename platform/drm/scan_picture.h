#pragma once
// The picture as the console's scan-out buffer holds it: at the largest whole factor that
// fits the mode, centred on black, as 32-bit pixels of 8-bit channels (XRGB8888, the format
// every DRM driver's dumb buffers take; a framebuffer device may place the channels
// elsewhere). No libdrm here: the buffer is plain memory, so this is tested alone.
#include <cstdint>

#include "core/rect.h"

struct ScreenState;

// Where the picture lies in a mode of `width` x `height`: its top left corner (negative
// when the mode is smaller than the picture, which is then cut at its edges) and factor.
struct ScanPlacement {
    int factor = 1;
    int x = 0, y = 0;
};
ScanPlacement place_picture(int width, int height);

// The buffer: `pixels` with `pitch` bytes a row, `width` x `height` pixels.
struct ScanBuffer {
    uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

// The palette as XRGB8888 values, made once for each palette the screen takes, and the
// palette they were made for.
struct ScanPalette {
    int shift[3] = {16, 8, 0};  // where red, green and blue lie in a pixel
    uint32_t value[16] = {};
    uint8_t levels[16][3] = {};
    bool made = false;
};
// Whether the screen's palette differs from the one `p` holds; if so `p` takes it.
bool take_palette(ScanPalette& p, const ScreenState& screen);

// The buffer black around the picture at `at` (the picture's own place is drawn whole
// anyway, the first time it is shown).
void clear_scan_border(const ScanBuffer& b, const ScanPlacement& at);
// The frame buffer's rectangle `r` (its coordinates, clipped to it) into the buffer at
// `at`; returns the buffer's rectangle written (empty when none of it shows).
Rect scan_picture_part(const ScanBuffer& b, const ScanPlacement& at, const ScanPalette& p, const ScreenState& screen,
                       Rect r);
