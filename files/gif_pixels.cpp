#include "files/gif_pixels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KORVELL_GIF_AVX2 1
#endif

namespace {

// One row, one pixel at a time; `use` gathers what it finds.
void sort_row(const uint8_t* now, const uint8_t* before, size_t width, const uint8_t order[16], uint8_t* own,
              uint8_t* unchanged, PixelUse& use) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t o = order[now[x] & 15];
        const bool same = before && (now[x] & 15) == (before[x] & 15);
        own[x] = o;
        unchanged[x] = same;
        (same ? use.unchanged : use.changed) |= 1u << o;
        use.unchanged_count += same;
    }
}

#if defined(KORVELL_GIF_AVX2)
// 32 pixels a step: the order looked up by a byte shuffle (sixteen colours, sixteen table
// entries), each index's bit gathered by two more (bits 0-7 and 8-15), the unchanged ones
// counted by sums of bytes. The rows' last pixels go one at a time.
[[gnu::target("avx2")]] PixelUse sort_pixels_avx2(const uint8_t* now, const uint8_t* before, size_t stride,
                                                  size_t width, size_t height, const uint8_t order[16], uint8_t* own,
                                                  uint8_t* unchanged) {
    const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(order)));
    const __m256i low_bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32,
                                              64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i high_bits = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0,
                                               0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i nibble = _mm256_set1_epi8(15), one = _mm256_set1_epi8(1), zero = _mm256_setzero_si256();
    __m256i changed_low = zero, changed_high = zero, same_low = zero, same_high = zero, count = zero;
    PixelUse use;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* n = now + y * stride;
        const uint8_t* b = before ? before + y * stride : nullptr;
        uint8_t* o = own + y * width;
        uint8_t* u = unchanged + y * width;
        size_t x = 0;
        for (; x + 32 <= width; x += 32) {
            const __m256i p = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + x)), nibble);
            const __m256i index = _mm256_shuffle_epi8(table, p);
            __m256i same = zero;
            if (b) {
                const __m256i q = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), nibble);
                same = _mm256_cmpeq_epi8(p, q);
            }
            const __m256i lo = _mm256_shuffle_epi8(low_bits, index), hi = _mm256_shuffle_epi8(high_bits, index);
            changed_low = _mm256_or_si256(changed_low, _mm256_andnot_si256(same, lo));
            changed_high = _mm256_or_si256(changed_high, _mm256_andnot_si256(same, hi));
            same_low = _mm256_or_si256(same_low, _mm256_and_si256(same, lo));
            same_high = _mm256_or_si256(same_high, _mm256_and_si256(same, hi));
            const __m256i flag = _mm256_and_si256(same, one);
            count = _mm256_add_epi64(count, _mm256_sad_epu8(flag, zero));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), index);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x), flag);
        }
        sort_row(n + x, b ? b + x : nullptr, width - x, order, o + x, u + x, use);
    }
    alignas(32) uint8_t bytes[4][32];
    alignas(32) uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[0]), changed_low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[1]), changed_high);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[2]), same_low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[3]), same_high);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), count);
    for (int i = 0; i < 32; ++i) {
        use.changed |= unsigned(bytes[0][i]) | unsigned(bytes[1][i]) << 8;
        use.unchanged |= unsigned(bytes[2][i]) | unsigned(bytes[3][i]) << 8;
    }
    use.unchanged_count += size_t(sums[0] + sums[1] + sums[2] + sums[3]);
    return use;
}
#endif

}  // namespace

PixelUse sort_pixels(const uint8_t* now, const uint8_t* before, size_t stride, size_t width, size_t height,
                     const uint8_t order[16], uint8_t* own, uint8_t* unchanged) {
#if defined(KORVELL_GIF_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return sort_pixels_avx2(now, before, stride, width, height, order, own, unchanged);
#endif
    PixelUse use;
    for (size_t y = 0; y < height; ++y)
        sort_row(now + y * stride, before ? before + y * stride : nullptr, width, order, own + y * width,
                 unchanged + y * width, use);
    return use;
}

void pick_transparent(const uint8_t* own, const uint8_t* unchanged, size_t n, uint8_t t, uint8_t* chosen) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i tv = _mm_set1_epi8(char(t)), zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own + i));
        const __m128i keep = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(unchanged + i)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chosen + i),
                         _mm_or_si128(_mm_and_si128(keep, o), _mm_andnot_si128(keep, tv)));
    }
#endif
    for (; i < n; ++i) chosen[i] = unchanged[i] ? t : own[i];
}

void pick_two(const uint8_t* own, const uint8_t* unchanged, size_t n, uint8_t t, int alphabet, uint8_t none,
              uint8_t* chosen, uint8_t* other) {
    size_t i = 0;
#if defined(__SSE2__)
    // Indices are below 32, so the signed compare with the alphabet is right.
    const __m128i tv = _mm_set1_epi8(char(t)), zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi8(char(alphabet > 127 ? 127 : alphabet)), nv = _mm_set1_epi8(char(none));
    for (; i + 16 <= n; i += 16) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own + i));
        const __m128i keep = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(unchanged + i)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chosen + i),
                         _mm_or_si128(_mm_and_si128(keep, o), _mm_andnot_si128(keep, tv)));
        const __m128i second = _mm_andnot_si128(_mm_or_si128(keep, _mm_cmpeq_epi8(o, tv)), _mm_cmpgt_epi8(limit, o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(other + i),
                         _mm_or_si128(_mm_and_si128(second, o), _mm_andnot_si128(second, nv)));
    }
#endif
    for (; i < n; ++i) {
        const uint8_t o = own[i];
        chosen[i] = unchanged[i] ? t : o;
        other[i] = unchanged[i] && o != t && o < alphabet ? o : none;
    }
}
