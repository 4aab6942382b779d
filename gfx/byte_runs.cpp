#include "gfx/byte_runs.h"

#if defined(KORVELL_BYTE_RUNS_AVX2)
#include <immintrin.h>

namespace byte_runs {

namespace {

template <bool check>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline size_t paint_avx2(uint8_t* p, size_t n, uint8_t border,
                                                                        uint8_t fill, bool& unchanged) {
    const __m256i b = _mm256_set1_epi8(char(border)), f = _mm256_set1_epi8(char(fill));
    __m256i all_fill = _mm256_cmpeq_epi8(f, f);
    size_t i = 0;
    // Four blocks a step, one branch for them: a whole row of the empty screen is five steps.
    for (; i + 128 <= n; i += 128) {
        __m256i v[4], hit = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32 * size_t(k)));
            hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v[k], b));
        }
        if (_mm256_movemask_epi8(hit)) break;
        for (int k = 0; k < 4; ++k) {
            if (check) all_fill = _mm256_and_si256(all_fill, _mm256_cmpeq_epi8(v[k], f));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 32 * size_t(k)), f);
        }
    }
    size_t k = n;
    while (i < n) {
        // As in paint_to_border: the last block ends at n, the bytes already painted masked off.
        const size_t at = i + 32 <= n ? i : n - 32;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
        const uint32_t hits = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, b))) & (~uint32_t(0) << (i - at));
        if (hits) {
            const int end = std::countr_zero(hits);
            const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                   20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
            const __m256i run = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(end)), index);
            const __m256i outside = _mm256_andnot_si256(run, _mm256_cmpeq_epi8(v, v));
            all_fill = _mm256_and_si256(all_fill, _mm256_or_si256(_mm256_cmpeq_epi8(v, f), outside));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + at), _mm256_blendv_epi8(v, f, run));
            k = at + size_t(end);
            break;
        }
        if (check) all_fill = _mm256_and_si256(all_fill, _mm256_cmpeq_epi8(v, f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + at), f);
        i = at + 32;
    }
    if (check) unchanged = unchanged && uint32_t(_mm256_movemask_epi8(all_fill)) == ~uint32_t(0);
    return k;
}

// The same 64 bytes at a time with AVX-512BW: the byte masks come out as mask registers, and
// the last block is loaded and stored under a mask, so nothing past n is touched.
template <bool check>
[[gnu::target("avx512f,avx512bw")]] [[gnu::always_inline]] inline size_t paint_avx512(uint8_t* p, size_t n,
                                                                                      uint8_t border, uint8_t fill,
                                                                                      bool& unchanged) {
    const __m512i b = _mm512_set1_epi8(char(border)), f = _mm512_set1_epi8(char(fill));
    __mmask64 differs = 0;
    size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        __m512i v[4];
        __mmask64 hit = 0;
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm512_loadu_si512(p + i + 64 * size_t(k));
            hit |= _mm512_cmpeq_epi8_mask(v[k], b);
        }
        if (hit) break;
        for (int k = 0; k < 4; ++k) {
            if (check) differs |= _mm512_cmpneq_epi8_mask(v[k], f);
            _mm512_storeu_si512(p + i + 64 * size_t(k), f);
        }
    }
    size_t k = n;
    while (i < n) {
        const size_t left = n - i;
        const __mmask64 valid = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(valid, p + i);
        const __mmask64 hits = _mm512_mask_cmpeq_epi8_mask(valid, v, b);
        if (hits) {
            const int end = std::countr_zero(hits);
            const __mmask64 run = (__mmask64(1) << end) - 1;  // end < 64
            if (check) differs |= _mm512_mask_cmpneq_epi8_mask(run, v, f);
            _mm512_mask_storeu_epi8(p + i, run, f);
            k = i + size_t(end);
            break;
        }
        if (check) differs |= _mm512_mask_cmpneq_epi8_mask(valid, v, f);
        _mm512_mask_storeu_epi8(p + i, valid, f);
        i += 64;
    }
    if (check) unchanged = unchanged && differs == 0;
    return k;
}

}  // namespace

[[gnu::target("avx512f,avx512bw")]] size_t paint_to_border_avx512(uint8_t* p, size_t n, uint8_t border, uint8_t fill,
                                                                  bool& unchanged) {
    return paint_avx512<true>(p, n, border, fill, unchanged);
}
[[gnu::target("avx512f,avx512bw")]] size_t fill_to_border_avx512(uint8_t* p, size_t n, uint8_t border, uint8_t fill) {
    bool ignored = false;
    return paint_avx512<false>(p, n, border, fill, ignored);
}

[[gnu::target("avx2")]] size_t paint_to_border_avx2(uint8_t* p, size_t n, uint8_t border, uint8_t fill,
                                                    bool& unchanged) {
    return paint_avx2<true>(p, n, border, fill, unchanged);
}
[[gnu::target("avx2")]] size_t fill_to_border_avx2(uint8_t* p, size_t n, uint8_t border, uint8_t fill) {
    bool ignored = false;
    return paint_avx2<false>(p, n, border, fill, ignored);
}

}  // namespace byte_runs

#endif
