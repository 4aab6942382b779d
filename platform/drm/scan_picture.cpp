#include "platform/drm/scan_picture.h"

#include <algorithm>
#include <cstring>

#include "gfx/palette.h"
#include "gfx/screen.h"

ScanPlacement place_picture(int width, int height) {
    ScanPlacement at;
    at.factor = std::max(1, std::min(width / frame_width, height / frame_height));
    at.x = (width - frame_width * at.factor) / 2;
    at.y = (height - frame_height * at.factor) / 2;
    return at;
}

bool take_palette(ScanPalette& p, const ScreenState& screen) {
    if (p.made && std::memcmp(p.levels, screen.palette, sizeof p.levels) == 0) return false;
    std::memcpy(p.levels, screen.palette, sizeof p.levels);
    Rgb rgb[16];
    palette_to_rgb(screen.palette, rgb);
    for (int i = 0; i < 16; ++i)
        p.value[i] =
            uint32_t(rgb[i].r) << p.shift[0] | uint32_t(rgb[i].g) << p.shift[1] | uint32_t(rgb[i].b) << p.shift[2];
    p.made = true;
    return true;
}

void clear_scan_border(const ScanBuffer& b, const ScanPlacement& at) {
    const int x0 = std::clamp(at.x, 0, b.width), x1 = std::clamp(at.x + frame_width * at.factor, 0, b.width);
    const int y0 = std::clamp(at.y, 0, b.height), y1 = std::clamp(at.y + frame_height * at.factor, 0, b.height);
    for (int y = 0; y < b.height; ++y) {
        uint8_t* row = b.pixels + size_t(y) * size_t(b.pitch);
        if (y < y0 || y >= y1) {
            std::memset(row, 0, size_t(b.width) * 4);
        } else {
            std::memset(row, 0, size_t(x0) * 4);
            std::memset(row + size_t(x1) * 4, 0, size_t(b.width - x1) * 4);
        }
    }
}

Rect scan_picture_part(const ScanBuffer& b, const ScanPlacement& at, const ScanPalette& p, const ScreenState& screen,
                       Rect r) {
    const int k = at.factor;
    // The frame's pixels that land inside the buffer at all.
    r.x0 = std::max({r.x0, 0, (-at.x + k - 1) / k});
    r.y0 = std::max({r.y0, 0, (-at.y + k - 1) / k});
    r.x1 = std::min({r.x1, frame_last_x, (b.width - at.x) / k - 1});
    r.y1 = std::min({r.y1, frame_last_y, (b.height - at.y) / k - 1});
    if (rect_empty(r)) return Rect{};
    const int x0 = at.x + r.x0 * k, row_pixels = rect_width(r) * k;
    for (int fy = r.y0; fy <= r.y1; ++fy) {
        const uint8_t* src = screen.frame.pixels + fy * frame_width;
        uint8_t* first = b.pixels + size_t(at.y + fy * k) * size_t(b.pitch) + size_t(x0) * 4;
        uint32_t* out = reinterpret_cast<uint32_t*>(first);
        for (int fx = r.x0; fx <= r.x1; ++fx) {
            const uint32_t v = p.value[src[fx] & 15];
            for (int i = 0; i < k; ++i) *out++ = v;
        }
        // The other rows of the factor are copies of the first.
        for (int i = 1; i < k; ++i) std::memcpy(first + size_t(i) * size_t(b.pitch), first, size_t(row_pixels) * 4);
    }
    return Rect{x0, at.y + r.y0 * k, x0 + row_pixels - 1, at.y + (r.y1 + 1) * k - 1};
}
