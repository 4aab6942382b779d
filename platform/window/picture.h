#pragma once
// The picture as a window shows it: where it lies in the window (a whole factor centred on
// black, or the whole picture shrunk to fit a window smaller than it), and its pixels scaled
// into a driver's memory as pixel values of the driver's format.
#include <cstdint>

#include "core/rect.h"
#include "platform/window/pixel_format.h"

struct WindowBase;

bool intersect(const PixelRect& a, const PixelRect& b, PixelRect& out);

// Where the picture goes in an output of ow x oh (device pixels: a HiDPI output gives the
// whole factor of its own pixels).
PixelRect picture_rect(const WindowBase& w, int ow, int oh);
// The pixels of the picture at `pic` that show any of the frame buffer's rectangle `r`.
PixelRect picture_part(const PixelRect& pic, const Rect& r);

// `f.value` for the palette of `w`, with `f.masks`.
void map_palette(const WindowBase& w, PixelFormat& f);

// The part `d` of the picture lying at `pic` (whole factors replicate pixels; a picture
// shrunk to fit averages), as pixel values of `f`, into `pixels` (the place of d's top left
// corner) with `pitch`.
void scale_into(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
                int pitch);
