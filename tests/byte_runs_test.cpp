#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gfx/byte_runs.h"

namespace {

using Paint = size_t (*)(uint8_t*, size_t, uint8_t, uint8_t, bool&);

template <bool check>
size_t paint_plain(uint8_t* p, size_t n, uint8_t border, uint8_t fill, bool& unchanged) {
    size_t k = 0;
    while (k < n && p[k] != border) ++k;
    for (size_t i = 0; i < k; ++i) {
        if (check && p[i] != fill) unchanged = false;
        p[i] = fill;
    }
    return k;
}

// Every way of painting a run up to its border against the byte-by-byte one: the 64-bit words
// (the page's), SSE2, and AVX2 and AVX-512BW where this processor has them (the choice is made
// at run time, so the machine running the tests decides which the program uses; all are
// checked here). Lengths around the blocks of 8, 16, 32, 64, 128 and 256 bytes, the border at
// every place or nowhere, bytes past the run left alone, and the `unchanged` answer.
TEST(ByteRuns, PaintToBorderAgreesOnEveryPath) {
    std::vector<std::pair<std::string, Paint>> paths = {
        {"words", [](uint8_t* p, size_t n, uint8_t b, uint8_t f,
                     bool& u) { return byte_runs::paint_to_border_words<true>(p, n, b, f, u); }},
        {"inline", [](uint8_t* p, size_t n, uint8_t b, uint8_t f,
                      bool& u) { return byte_runs::paint_to_border_inline<true>(p, n, b, f, u); }},
        {"chosen", [](uint8_t* p, size_t n, uint8_t b, uint8_t f,
                      bool& u) { return byte_runs::paint_to_border<true>(p, n, b, f, u); }},
    };
#if defined(KORVELL_BYTE_RUNS_AVX2)
    if (byte_runs::have_avx2()) {
        paths.push_back({"avx2", byte_runs::paint_to_border_avx2});
        paths.push_back({"avx2 fill only", [](uint8_t* p, size_t n, uint8_t b, uint8_t f, bool&) {
                             return byte_runs::fill_to_border_avx2(p, n, b, f);
                         }});
    } else {
        GTEST_LOG_(INFO) << "no AVX2 on this processor: its path is not checked";
    }
    if (byte_runs::have_avx512()) {
        paths.push_back({"avx512", byte_runs::paint_to_border_avx512});
        paths.push_back({"avx512 fill only", [](uint8_t* p, size_t n, uint8_t b, uint8_t f, bool&) {
                             return byte_runs::fill_to_border_avx512(p, n, b, f);
                         }});
    } else {
        GTEST_LOG_(INFO) << "no AVX-512BW on this processor: its path is not checked";
    }
#endif
    std::mt19937 rng(31);
    const size_t lengths[] = {16, 17,  24,  31,  32,  33,  47,  63,  64,  65,  95, 96,
                              97, 127, 128, 129, 255, 256, 257, 320, 511, 513, 640};
    for (size_t n : lengths)
        for (int trial = 0; trial < 60; ++trial) {
            const uint8_t border = uint8_t(rng() % 16), fill = uint8_t(trial % 3 == 0 ? border : rng() % 16);
            // The border at one place (or none), the run mostly fill-coloured in some trials.
            const size_t at = trial % 7 == 0 ? n : rng() % n;
            std::vector<uint8_t> start(n + 40);
            for (size_t i = 0; i < start.size(); ++i) {
                uint8_t v = trial % 4 == 1 ? fill : uint8_t(rng() % 16);
                if (v == border && i < n) v = uint8_t(border ^ 1);
                start[i] = v;
            }
            if (at < n) start[at] = border;
            if (trial % 5 == 2 && at < n && at + 1 < n) start[at + 1] = border;
            std::vector<uint8_t> expected = start;
            bool expected_unchanged = true;
            const size_t k = paint_plain<true>(expected.data(), n, border, fill, expected_unchanged);
            for (const auto& [name, paint] : paths) {
                SCOPED_TRACE(name + " n=" + std::to_string(n) + " trial=" + std::to_string(trial));
                const bool avx = name.starts_with("avx"), fill_only = name.ends_with("fill only");
                if ((avx && n < 32) || (fill_only && border != fill)) continue;  // not called so
                std::vector<uint8_t> got = start;
                bool unchanged = true;
                ASSERT_EQ(paint(got.data(), n, border, fill, unchanged), k);
                ASSERT_EQ(got, expected);
                if (!fill_only) {
                    ASSERT_EQ(unchanged, expected_unchanged);
                }
            }
        }
}

}  // namespace
