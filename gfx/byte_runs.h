#pragma once
// Runs of pixels stored and searched sixteen at a time (SSE2 where the target has it, eight
// at a time in a 64-bit word elsewhere), inline: the boxes and the region fill paint runs
// of some tens of pixels, where a call to memset or memchr costs as much as the work.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace byte_runs {

constexpr uint64_t ones = 0x0101010101010101u;
constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;

// 0x80 in each byte of w that is zero, 0 elsewhere (exact in every byte, so that either end
// of the mask can be used).
[[gnu::always_inline]] inline uint64_t zero_bytes(uint64_t w) { return ~(((w & low7) + low7) | w | low7); }

// p[0..n) = v. Past a few hundred bytes libc's memset is as good.
[[gnu::always_inline]] inline void fill(uint8_t* p, size_t n, uint8_t v) {
    if (n > 256) {
        std::memset(p, v, n);
        return;
    }
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i f = _mm_set1_epi8(char(v));
        for (size_t i = 0; i + 16 < n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), f);  // the last, overlapping
        return;
    }
#endif
    if (n >= 8) {
        const uint64_t w = ones * v;
        for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(p + i, &w, 8);
        std::memcpy(p + n - 8, &w, 8);
        return;
    }
    for (size_t i = 0; i < n; ++i) p[i] = v;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KORVELL_BYTE_RUNS_AVX2 1
// paint_to_border for long runs, 32 bytes at a time, on a processor with AVX2 (gfx/byte_runs.cpp).
size_t paint_to_border_avx2(uint8_t* p, size_t n, uint8_t border, uint8_t fill, bool& unchanged);
// The same without looking at what was there.
size_t fill_to_border_avx2(uint8_t* p, size_t n, uint8_t border, uint8_t fill);
inline bool have_avx2() { return __builtin_cpu_supports("avx2"); }
// The same 64 bytes at a time, on a processor with AVX-512BW.
size_t paint_to_border_avx512(uint8_t* p, size_t n, uint8_t border, uint8_t fill, bool& unchanged);
size_t fill_to_border_avx512(uint8_t* p, size_t n, uint8_t border, uint8_t fill);
inline bool have_avx512() { return __builtin_cpu_supports("avx512bw"); }
#endif

// paint_to_border eight bytes at a time in 64-bit words, for targets without SSE2 (the page).
template <bool check>
[[gnu::always_inline]] inline size_t paint_to_border_words(uint8_t* p, size_t n, uint8_t border, uint8_t fill,
                                                           bool& unchanged) {
    const uint64_t b = ones * border, f = ones * fill;
    uint64_t differs = 0;
    size_t i = 0;
    while (i < n) {
        const size_t at = i + 8 <= n ? i : n - 8;
        uint64_t v;
        std::memcpy(&v, p + at, 8);
        const uint64_t hits = zero_bytes(v ^ b) & (~uint64_t(0) << (8 * (i - at)));
        if (hits) {
            const int end = std::countr_zero(hits) >> 3;
            const uint64_t run = end == 0 ? 0 : ~uint64_t(0) >> (64 - 8 * end);
            differs |= (v ^ f) & run;
            const uint64_t w = (f & run) | (v & ~run);
            std::memcpy(p + at, &w, 8);
            if (check) unchanged = unchanged && differs == 0;
            return at + size_t(end);
        }
        differs |= v ^ f;
        std::memcpy(p + at, &f, 8);
        i = at + 8;
    }
    if (check) unchanged = unchanged && differs == 0;
    return n;
}

// paint_to_border (below) without the AVX2 loop: SSE2 where the target has it, 64-bit words
// elsewhere. The processors without AVX2 run this for every run.
template <bool check>
[[gnu::always_inline]] inline size_t paint_to_border_inline(uint8_t* p, size_t n, uint8_t border, uint8_t fill,
                                                            bool& unchanged) {
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(char(border)), f = _mm_set1_epi8(char(fill));
    __m128i all_fill = _mm_cmpeq_epi8(f, f);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v0, b), _mm_cmpeq_epi8(v1, b)))) break;
        if (check) all_fill = _mm_and_si128(all_fill, _mm_and_si128(_mm_cmpeq_epi8(v0, f), _mm_cmpeq_epi8(v1, f)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 16), f);
    }
    size_t k = n;
    while (i < n) {
        // The last block ends at n and may overlap bytes already painted: those no longer
        // count (with border = fill they now look like border).
        const size_t at = i + 16 <= n ? i : n - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, b))) & (0xFFFFu << (i - at));
        if (hits) {
            const int end = std::countr_zero(hits);
            const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const __m128i run = _mm_cmpgt_epi8(_mm_set1_epi8(char(end)), index);
            const __m128i outside = _mm_andnot_si128(run, _mm_cmpeq_epi8(v, v));
            all_fill = _mm_and_si128(all_fill, _mm_or_si128(_mm_cmpeq_epi8(v, f), outside));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at),
                             _mm_or_si128(_mm_and_si128(run, f), _mm_andnot_si128(run, v)));
            k = at + size_t(end);
            break;
        }
        all_fill = _mm_and_si128(all_fill, _mm_cmpeq_epi8(v, f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), f);
        i = at + 16;
    }
    if (check) unchanged = unchanged && _mm_movemask_epi8(all_fill) == 0xFFFF;
    return k;
#else
    return paint_to_border_words<check>(p, n, border, fill, unchanged);
#endif
}

// The run p[0..k) before the first byte equal to `border` in p[0..n) (k = n when none)
// painted `fill`; returns k. `unchanged` stays true only if all of it already was `fill`
// (when `check`; otherwise as it was). n is at least 16. Bytes are stored whole blocks at
// a time, the ones past the run with the value they had.
template <bool check>
[[gnu::always_inline]] inline size_t paint_to_border(uint8_t* p, size_t n, uint8_t border, uint8_t fill,
                                                     bool& unchanged) {
#if defined(KORVELL_BYTE_RUNS_AVX2)
    // A run past a few blocks (the empty screen's rows) is worth the call: libc's memchr and
    // memset are AVX2 too, and the one pass has to keep up with them.
    if (n >= 96 && have_avx512()) {
        if (check) return paint_to_border_avx512(p, n, border, fill, unchanged);
        return fill_to_border_avx512(p, n, border, fill);
    }
    if (n >= 96 && have_avx2()) {
        if (check) return paint_to_border_avx2(p, n, border, fill, unchanged);
        return fill_to_border_avx2(p, n, border, fill);
    }
#endif
    return paint_to_border_inline<check>(p, n, border, fill, unchanged);
}

}  // namespace byte_runs
