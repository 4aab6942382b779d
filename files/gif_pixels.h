#pragma once
// The GIF encoder's passes over a frame's pixels, many at a time: a frame's rectangle is some
// ten thousand pixels, and the encoder looks at each of them several times (which look as
// before, the indices of each way of coding them, the runs of one index), so a loop per pixel
// cost as much as the coding itself. SSE2 where the target has it (AVX2 for the first pass,
// chosen at run time); the same results one pixel at a time elsewhere.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The indices a frame's pixels use, as bit masks over 0..15.
struct PixelUse {
    unsigned changed = 0;    // by pixels that look different
    unsigned unchanged = 0;  // by pixels that look as before
    size_t unchanged_count = 0;
};

// One rectangle's pixels, `stride` bytes a row, in the frame's own indices: own[i] =
// order[now & 15] and unchanged[i] = 1 where the pixel's index is the one before (0
// everywhere without `before`), row after row.
PixelUse sort_pixels(const uint8_t* now, const uint8_t* before, size_t stride, size_t width, size_t height,
                     const uint8_t order[16], uint8_t* own, uint8_t* unchanged);

// chosen[i] = unchanged[i] ? t : own[i].
void pick_transparent(const uint8_t* own, const uint8_t* unchanged, size_t n, uint8_t t, uint8_t* chosen);

// As pick_transparent, and other[i] = own[i] where the pixel is unchanged, its index is not t
// and below `alphabet`, else `none`.
void pick_two(const uint8_t* own, const uint8_t* unchanged, size_t n, uint8_t t, int alphabet, uint8_t none,
              uint8_t* chosen, uint8_t* other);

// How many of p[0..n) from the first on equal `s`.
[[gnu::always_inline]] inline size_t run_length(const uint8_t* p, size_t n, uint8_t s) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(char(s));
    for (; k + 16 <= n; k += 16) {
        const unsigned same =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), v)));
        if (same != 0xFFFFu) return k + size_t(std::countr_one(same));
    }
#endif
    while (k < n && p[k] == s) ++k;
    return k;
}
