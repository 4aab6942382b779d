// The weights of each axis, then each pixel of the window as the weighed sum of the
// picture's pixels in RGB.
#include "platform/window/shrink.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/window/pixel_format.h"
#include "platform/window/window_base.h"

namespace {

// One axis: how the source pixels weigh in each target pixel of [first, first + count). In
// units of 1/target_size of a source pixel, target pixel t covers [t * source, (t + 1) *
// source) and source pixel s covers [s * target, (s + 1) * target): the weights are whole
// numbers and each target pixel's add up to `source`. Shrinking, a source pixel meets at most
// two target pixels, so the weights of a whole axis fit in twice its source pixels.
struct AxisWeights {
    static constexpr int room = 2 * frame_width;
    std::array<int16_t, frame_width> first_source{};  // per target pixel
    std::array<int16_t, frame_width + 1> start{};     // into `weight`, per target pixel
    std::array<uint16_t, room> weight{};
};

void weigh_axis(AxisWeights& a, int source, int target, int first, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t from = int64_t(first + i) * source, to = from + source;
        const int s0 = int(from / target);
        a.first_source[size_t(i)] = int16_t(s0);
        a.start[size_t(i)] = int16_t(n);
        for (int s = s0; int64_t(s) * target < to && s < source && n < AxisWeights::room; ++s) {
            const int64_t lo = std::max<int64_t>(from, int64_t(s) * target);
            const int64_t hi = std::min<int64_t>(to, int64_t(s + 1) * target);
            a.weight[size_t(n++)] = uint16_t(hi - lo);
        }
    }
    a.start[size_t(count)] = int16_t(n);
}

}  // namespace

void shrink_into(const WindowBase& w, const PixelFormat& f, const PixelRect& pic, const PixelRect& d, uint8_t* pixels,
                 int pitch) {
    if (d.w <= 0 || d.h <= 0 || d.w > frame_width || d.h > frame_height) return;
    static_assert(frame_width >= frame_height);
    AxisWeights across, down;
    weigh_axis(across, frame_width, pic.w, d.x - pic.x, d.w);
    weigh_axis(down, frame_height, pic.h, d.y - pic.y, d.h);
    Rgb rgb[16];
    palette_to_rgb(w.palette, rgb);
    const uint8_t* frame = w.screen ? w.screen->frame.pixels : nullptr;
    // Each target pixel's weights add up to frame_width across and frame_height down.
    const uint32_t total = uint32_t(frame_width) * frame_height;
    std::array<uint32_t, 3 * frame_width> sum;
    for (int j = 0; j < d.h; ++j) {
        std::fill_n(sum.begin(), 3 * d.w, 0u);
        const int down_from = down.start[size_t(j)], down_to = down.start[size_t(j) + 1];
        for (int k = down_from; frame && k < down_to; ++k) {
            const uint32_t wy = down.weight[size_t(k)];
            const uint8_t* src = frame + ptrdiff_t(down.first_source[size_t(j)] + (k - down_from)) * frame_width;
            for (int i = 0; i < d.w; ++i) {
                uint32_t r = 0, g = 0, b = 0;
                const uint8_t* s = src + across.first_source[size_t(i)];
                for (int m = across.start[size_t(i)]; m < across.start[size_t(i) + 1]; ++m, ++s) {
                    const Rgb& c = rgb[*s & 15];
                    const uint32_t wx = across.weight[size_t(m)];
                    r += wx * c.r, g += wx * c.g, b += wx * c.b;
                }
                sum[size_t(3 * i)] += wy * r, sum[size_t(3 * i + 1)] += wy * g, sum[size_t(3 * i + 2)] += wy * b;
            }
        }
        for (int i = 0; i < d.w; ++i) {
            const uint32_t r = (sum[size_t(3 * i)] + total / 2) / total;
            const uint32_t g = (sum[size_t(3 * i + 1)] + total / 2) / total;
            const uint32_t b = (sum[size_t(3 * i + 2)] + total / 2) / total;
            put_pixel(pixels + ptrdiff_t(j) * pitch + ptrdiff_t(i) * f.bytes, f.bytes,
                      pack_pixel(f.masks, uint8_t(r), uint8_t(g), uint8_t(b)));
        }
    }
}
