// The GIF encoder's passes over many pixels at a time against the same rules one pixel at a
// time: rectangles of every width around the vector steps (tails, one-pixel rows), pixels
// with bits above the sixteen colours, runs that end anywhere in a block.
#include "files/gif_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(GifPixels, SortPixelsFindsEachPixelsIndexAndWhatLooksAsBefore) {
    std::mt19937 rng(7);
    const size_t stride = 200;
    std::vector<uint8_t> now(stride * 40), before(stride * 40);
    uint8_t order[16];
    for (int i = 0; i < 16; ++i) order[i] = uint8_t(i);
    for (int round = 0; round < 300; ++round) {
        std::shuffle(order, order + 16, rng);
        const int colours = 1 + int(rng() % 16);
        for (size_t i = 0; i < now.size(); ++i) {
            now[i] = uint8_t(rng() % unsigned(colours) | (rng() % 4 == 0 ? rng() % 16 << 4 : 0));
            before[i] = rng() % 3 == 0 ? uint8_t(rng()) : uint8_t(now[i] ^ (rng() % 2 << 4));
        }
        const size_t width = 1 + rng() % 140, height = 1 + rng() % 40, x0 = rng() % (stride - width);
        const bool has_before = round % 5 != 0;
        std::vector<uint8_t> own(width * height), unchanged(width * height);
        const PixelUse use = sort_pixels(now.data() + x0, has_before ? before.data() + x0 : nullptr, stride, width,
                                         height, order, own.data(), unchanged.data());
        PixelUse want;
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                const size_t at = y * stride + x0 + x, i = y * width + x;
                const bool same = has_before && (now[at] & 15) == (before[at] & 15);
                ASSERT_EQ(own[i], order[now[at] & 15]) << round << " at " << x << "," << y;
                ASSERT_EQ(unchanged[i], same ? 1 : 0) << round << " at " << x << "," << y;
                (same ? want.unchanged : want.changed) |= 1u << own[i];
                want.unchanged_count += same;
            }
        EXPECT_EQ(use.changed, want.changed) << round;
        EXPECT_EQ(use.unchanged, want.unchanged) << round;
        EXPECT_EQ(use.unchanged_count, want.unchanged_count) << round;
    }
}

TEST(GifPixels, PicksTheTransparentIndexAndTheSecondChoice) {
    std::mt19937 rng(11);
    const uint8_t none = 0xFF;
    for (int round = 0; round < 300; ++round) {
        const size_t n = 1 + rng() % 100;
        std::vector<uint8_t> own(n), unchanged(n), chosen(n), other(n), alone(n);
        for (size_t i = 0; i < n; ++i) own[i] = uint8_t(rng() % 16), unchanged[i] = uint8_t(rng() % 2);
        const uint8_t t = uint8_t(rng() % 17);
        const int alphabet = 4 << (rng() % 4);
        pick_two(own.data(), unchanged.data(), n, t, alphabet, none, chosen.data(), other.data());
        pick_transparent(own.data(), unchanged.data(), n, t, alone.data());
        for (size_t i = 0; i < n; ++i) {
            const uint8_t first = unchanged[i] ? t : own[i];
            ASSERT_EQ(chosen[i], first) << round << " at " << i;
            ASSERT_EQ(alone[i], first) << round << " at " << i;
            ASSERT_EQ(other[i], unchanged[i] && own[i] != t && own[i] < alphabet ? own[i] : none)
                << round << " at " << i << ", t " << int(t) << ", alphabet " << alphabet;
        }
    }
}

TEST(GifPixels, RunLengthStopsAtTheFirstOtherByteAndAtTheEnd) {
    std::vector<uint8_t> p(80, 3);
    for (size_t end = 0; end <= 70; ++end) {
        std::fill(p.begin(), p.end(), 3);
        p[end] = 4;
        for (size_t n : {size_t(0), size_t(1), end, end + 1, size_t(16), size_t(33), size_t(79)})
            EXPECT_EQ(run_length(p.data(), n, 3), std::min(n, end)) << "end " << end << ", n " << n;
        EXPECT_EQ(run_length(p.data(), 80, 4), end == 0 ? 1u : 0u);
    }
}

}  // namespace
