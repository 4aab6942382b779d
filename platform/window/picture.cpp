#include "platform/window/picture.h"

#include <algorithm>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/window/shrink.h"
#include "platform/window/window_base.h"

static_assert(window_aspect_width == frame_width + 2 * window_border &&
              window_aspect_height == frame_height + 2 * window_border);
static_assert(2 * window_min_width == window_aspect_width && 2 * window_min_height == window_aspect_height);

namespace {

// One row of a picture at a whole factor: each frame pixel `scale` times, beginning
// `phase` pixels into the copies of source pixel `sx`.
template <int Bytes>
void replicate_row(const uint32_t* colours, const uint8_t* src, int sx, int phase, int scale, uint8_t* line,
                   int width) {
    int i = 0;
    while (i < width) {
        const uint32_t v = colours[src ? src[sx] & 15 : 16];
        const int n = std::min(scale - phase, width - i);
        for (int j = 0; j < n; ++j, ++i) {
            if constexpr (Bytes == 4)
                std::memcpy(line + ptrdiff_t(i) * 4, &v, 4);
            else
                put_pixel(line + ptrdiff_t(i) * Bytes, Bytes, v);
        }
        phase = 0;
        ++sx;
    }
}

// At a whole factor each frame pixel is stored `scale` times and each row converted once,
// then copied to the rows that repeat it: no division per pixel.
void replicate(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
               int pitch) {
    const int scale = pic.w / frame_width;
    const uint8_t* frame = w.screen ? w.screen->frame.pixels : nullptr;
    const int sx = (d.x - pic.x) / scale, phase = (d.x - pic.x) % scale;
    int sy = (d.y - pic.y) / scale, row_phase = (d.y - pic.y) % scale;
    const size_t row_bytes = size_t(d.w) * f.bytes;
    const uint8_t* previous = nullptr;
    for (int y = 0; y < d.h; ++y) {
        uint8_t* line = pixels + ptrdiff_t(y) * pitch;
        if (previous) {
            std::memcpy(line, previous, row_bytes);
        } else {
            const uint8_t* src = frame ? frame + ptrdiff_t(sy) * frame_width : nullptr;
            switch (f.bytes) {
            case 4: replicate_row<4>(f.value, src, sx, phase, scale, line, d.w); break;
            case 3: replicate_row<3>(f.value, src, sx, phase, scale, line, d.w); break;
            case 2: replicate_row<2>(f.value, src, sx, phase, scale, line, d.w); break;
            default: replicate_row<1>(f.value, src, sx, phase, scale, line, d.w); break;
            }
            previous = line;
        }
        if (++row_phase == scale) {
            row_phase = 0;
            ++sy;
            previous = nullptr;
        }
    }
}

}  // namespace

bool intersect(const PixelRect& a, const PixelRect& b, PixelRect& out) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return false;
    out = PixelRect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

PixelRect picture_rect(const WindowBase& w, int ow, int oh) {
    const int margin = (w.foreign || w.fullscreen) ? 0 : 2 * window_border;
    int scale = std::min((ow - margin) / frame_width, (oh - margin) / frame_height);
    // Full screen at a chosen scale: that factor, centred, where it fits (a window of our
    // own has its size from the scale already), of the window's units on a HiDPI output.
    if (w.fullscreen && !w.foreign && w.options.scale > 0)
        scale = std::min(scale, w.options.scale * std::max(1, w.pixel_ratio));
    PixelRect r;
    if (scale >= 1) {
        r.w = frame_width * scale;
        r.h = frame_height * scale;
    } else {
        // Smaller than the picture (a tiling window manager's tile, a settings preview): the
        // whole picture shrunk to fit, its border shrunk with it, never a crop of its middle.
        const int64_t fw = ow > 0 ? int64_t(ow) * frame_width / (frame_width + margin) : 0;
        const int64_t fh = oh > 0 ? int64_t(oh) * frame_height / (frame_height + margin) : 0;
        if (fw * frame_height <= fh * frame_width) {
            r.w = int(fw);
            r.h = int(fw * frame_height / frame_width);
        } else {
            r.h = int(fh);
            r.w = int(fh * frame_width / frame_height);
        }
    }
    r.x = (ow - r.w) / 2;
    r.y = (oh - r.h) / 2;
    return r;
}

PixelRect picture_part(const PixelRect& pic, const Rect& r) {
    // Every window pixel that shows any of the rectangle: for a whole factor, exactly its
    // pixels scaled; shrunk, the pixels whose averages take it in.
    const int x0 = int(int64_t(r.x0) * pic.w / frame_width);
    const int y0 = int(int64_t(r.y0) * pic.h / frame_height);
    const int x1 = int((int64_t(r.x1 + 1) * pic.w + frame_width - 1) / frame_width);
    const int y1 = int((int64_t(r.y1 + 1) * pic.h + frame_height - 1) / frame_height);
    return PixelRect{pic.x + x0, pic.y + y0, x1 - x0, y1 - y0};
}

void map_palette(const WindowBase& w, PixelFormat& f) {
    Rgb rgb[16];
    palette_to_rgb(w.palette, rgb);
    for (int i = 0; i < 16; ++i) f.value[i] = pack_pixel(f.masks, rgb[i].r, rgb[i].g, rgb[i].b);
    f.value[16] = pack_pixel(f.masks, 0, 0, 0);
}

void scale_into(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
                int pitch) {
    if (pic.w >= frame_width)
        replicate(w, f, pic, d, pixels, pitch);
    else
        shrink_into(w, f, pic, d, pixels, pitch);
}
