#pragma once
// A picture smaller than the frame buffer, as a screensaver's settings preview has it: each
// pixel of the window is the average, in RGB, of the part of the picture it covers, so that
// lines one pixel wide stay visible (nearest-pixel sampling drops most of them) and the
// countdown stays readable.
#include <cstdint>

struct PixelFormat;
struct PixelRect;
struct WindowBase;

// The part `d` of the picture lying at `pic`, a picture smaller than the frame buffer, as
// pixel values of `f` into `pixels` (the place of d's top left corner) with `pitch`.
void shrink_into(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
                 int pitch);
