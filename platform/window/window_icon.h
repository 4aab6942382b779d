#pragma once
// The window's icon: the desktop icon's pixels at the sizes a title bar and a task bar show,
// drawn by the build from the program's own picture (cmake/make_icons.cmake) and built into
// the window's module, so that showing it reads no file. Laid out as _NET_WM_ICON has it: for
// each size its width, its height, then its rows of pixels as 0xAARRGGBB.
#include <cstddef>
#include <cstdint>

extern const uint32_t window_icon[];
extern const size_t window_icon_length;

// The pixels of the icon `size` pixels square; nullptr when there is none of that size.
inline const uint32_t* window_icon_pixels(uint32_t size) {
    for (size_t i = 0; i + 2 <= window_icon_length;) {
        const uint32_t w = window_icon[i], h = window_icon[i + 1];
        if (w == size && h == size) return window_icon + i + 2;
        i += 2 + size_t(w) * h;
    }
    return nullptr;
}
