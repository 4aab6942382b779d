#include "platform/terminal_view/sixel_bands.h"

#include <algorithm>
#include <cstring>

#include "gfx/palette.h"

#include <sixel.h>

namespace {

int sixel_sink(char* data, int size, void* context) {
    static_cast<std::string*>(context)->append(data, size_t(size));
    return size;
}

}  // namespace

bool encode_sixel(const ScreenState& s, int x0, int y0, int x1, int y1, std::string& out) {
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return true;
    std::vector<unsigned char> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = s.frame.pixels + (y0 + y) * frame_width + x0;
        unsigned char* dst = pixels.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) dst[x] = src[x] & 15;
    }
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    unsigned char palette[16 * 3];
    for (int i = 0; i < 16; ++i)
        palette[i * 3] = rgb[i].r, palette[i * 3 + 1] = rgb[i].g, palette[i * 3 + 2] = rgb[i].b;

    sixel_dither_t* dither = nullptr;
    if (SIXEL_FAILED(sixel_dither_new(&dither, 16, nullptr))) return false;
    sixel_dither_set_palette(dither, palette);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel_output_t* output = nullptr;
    if (SIXEL_FAILED(sixel_output_new(&output, sixel_sink, &out, nullptr))) {
        sixel_dither_unref(dither);
        return false;
    }
    sixel_output_set_encode_policy(output, SIXEL_ENCODEPOLICY_SIZE);
    const SIXELSTATUS status = sixel_encode(pixels.data(), w, h, 8, dither, output);
    sixel_output_unref(output);
    sixel_dither_unref(dither);
    return SIXEL_SUCCEEDED(status);
}

std::vector<SixelBand> changed_sixel_bands(const uint8_t* shown, const uint8_t* now, int y0, int y1, int cw, int ch,
                                           int visible) {
    std::vector<SixelBand> bands;
    // The rows that differ, with their changed columns.
    std::vector<int> first(size_t(visible), -1), last(size_t(visible), -1);
    for (int y = std::max(y0, 0); y <= std::min(y1, visible - 1); ++y) {
        const uint8_t* a = now + y * frame_width;
        const uint8_t* b = shown + y * frame_width;
        if (std::memcmp(a, b, frame_width) == 0) continue;
        int l = 0, r = frame_width - 1;
        while (a[l] == b[l]) ++l;
        while (a[r] == b[r]) --r;
        first[size_t(y)] = l, last[size_t(y)] = r;
    }
    const int cell_rows = (visible + ch - 1) / ch;
    auto cell_row_changed = [&](int r) {
        for (int y = r * ch; y < std::min((r + 1) * ch, visible); ++y)
            if (first[size_t(y)] >= 0) return true;
        return false;
    };
    // Whole sixel rows from a cell row on; at the bottom, from a cell row further up.
    auto fit = [&](SixelBand& b) {
        b.y1 = std::min(b.y0 + (b.y1 - b.y0 + 5) / 6 * 6, visible);
        while ((b.y1 - b.y0) % 6 != 0) b.y0 -= ch;
    };
    for (int r = 0; r < cell_rows; ++r) {
        if (!cell_row_changed(r)) continue;
        int r1 = r;
        // One unchanged cell row between two changed ones costs less than a second image.
        while (r1 + 1 < cell_rows && (cell_row_changed(r1 + 1) || (r1 + 2 < cell_rows && cell_row_changed(r1 + 2))))
            r1 += cell_row_changed(r1 + 1) ? 1 : 2;
        SixelBand b{0, r * ch, 0, std::min((r1 + 1) * ch, visible)};
        fit(b);
        while (!bands.empty() && b.y0 < bands.back().y1) {
            b.y0 = std::min(b.y0, bands.back().y0);
            b.y1 = std::max(b.y1, bands.back().y1);
            bands.pop_back();
            fit(b);
        }
        bands.push_back(b);
        r = r1;
    }
    for (SixelBand& b : bands) {
        int l = frame_width, z = -1;
        for (int y = b.y0; y < b.y1; ++y)
            if (first[size_t(y)] >= 0) l = std::min(l, first[size_t(y)]), z = std::max(z, last[size_t(y)]);
        b.x0 = l / cw * cw;
        b.x1 = std::min(frame_width, (z / cw + 1) * cw);
    }
    return bands;
}
