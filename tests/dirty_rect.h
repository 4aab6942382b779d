#pragma once
// The frame buffer's changed rectangle as four corners, for tests that check each one.
#include "gfx/screen.h"

inline bool take_dirty(FrameBuffer& fb, int& x0, int& y0, int& x1, int& y1) {
    const Rect r = take_dirty(fb);
    if (rect_empty(r)) return false;
    x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    return true;
}
