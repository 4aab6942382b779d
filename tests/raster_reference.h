#pragma once
// Expected pixels for line and box tests, worked out independently of the raster code.
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

#include "gfx/screen.h"

using Pixel = std::tuple<int, int, int>;  // x, y, colour
using Pixels = std::vector<Pixel>;

inline Pixels sorted(Pixels p) {
    std::sort(p.begin(), p.end());
    return p;
}

// Every non-zero pixel of rows y0..y1, sorted.
inline Pixels painted(const ScreenState& s, int y0 = 0, int y1 = frame_height - 1) {
    Pixels p;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < frame_width; ++x)
            if (int c = get_pixel(s, x, y)) p.emplace_back(x, y, c);
    return sorted(p);
}

// The line a-b from the closed form: at major step k the minor offset is
// floor((4 * minor * k + 3 * major) / (4 * major)), counted from the end with the smaller x.
inline Pixels closed_form_line(int ax, int ay, int bx, int by, int colour) {
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int dx = bx - ax, dy = by - ay, n = std::abs(dy), s = dy < 0 ? -1 : 1;
    Pixels p;
    if (dx == 0 && n == 0) {
        p.emplace_back(ax, ay, colour);
    } else if (n < dx) {
        for (int k = 0; k <= dx; ++k) p.emplace_back(ax + k, ay + s * ((4 * n * k + 3 * dx) / (4 * dx)), colour);
    } else {
        for (int k = 0; k <= n; ++k) p.emplace_back(ax + (4 * dx * k + 3 * n) / (4 * n), ay + s * k, colour);
    }
    return sorted(p);
}

inline Pixels box_pixels(int left, int top, int right, int bottom, int colour) {
    Pixels p;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) p.emplace_back(x, y, colour);
    return sorted(p);
}
