#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/failure.h"
#include "gfx/circle.h"
#include "gfx/region_fill.h"
#include "gfx/screen.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

namespace {

using Frame = std::vector<uint8_t>;

struct FillTest : ::testing::Test {
    std::unique_ptr<ScreenState> s = std::make_unique<ScreenState>();
    TextState t;
    FillSpans spans;
    void SetUp() override {
        init_screen(*s);
        init_text(t);
        set_screen_mode(*s, t, 12);
    }
    uint8_t& at(int x, int y) { return s->frame.pixels[y * frame_width + x]; }
    Frame frame() const { return Frame(s->frame.pixels, s->frame.pixels + sizeof s->frame.pixels); }
    size_t count(uint8_t colour) const {
        size_t n = 0;
        for (uint8_t p : s->frame.pixels) n += p == colour;
        return n;
    }
    void box_outline(int x0, int y0, int x1, int y1, uint8_t colour) {
        for (int x = x0; x <= x1; ++x) at(x, y0) = at(x, y1) = colour;
        for (int y = y0; y <= y1; ++y) at(x0, y) = at(x1, y) = colour;
    }
    int failure_code(float x, float y, int16_t colour, int16_t border, size_t capacity) {
        try {
            fill_region_with_capacity(*s, spans, x, y, colour, border, capacity);
        } catch (const ServiceFailure& f) {
            return f.code;
        }
        return 0;
    }
};

// The plain 4-connected flood fill over pixels other than `fill` inside the window.
void reference_fill(Frame& f, const ClipWindow& w, int sx, int sy, uint8_t fill) {
    auto inside = [&](int x, int y) { return x >= w.x_min && x <= w.x_max && y >= w.y_min && y <= w.y_max; };
    if (!inside(sx, sy) || f[sy * frame_width + sx] == fill) return;
    std::vector<std::pair<int, int>> todo{{sx, sy}};
    f[sy * frame_width + sx] = fill;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (auto [nx, ny] : next) {
            if (!inside(nx, ny) || f[ny * frame_width + nx] == fill) continue;
            f[ny * frame_width + nx] = fill;
            todo.push_back({nx, ny});
        }
    }
}

// The fill followed step by step: scans pixel by pixel, the spans pushed in their order into a
// first-in first-out queue of `capacity` entries, false when a push finds it full (the pixels
// painted until then stay). Fixes the order and the queue's limit, which the plain flood fill
// above does not see.
bool stepwise_fill(Frame& f, const ClipWindow& w, int sx, int sy, uint8_t fill, uint8_t border, size_t capacity) {
    struct Span {
        int x0, y, n, dir;
    };
    std::vector<Span> ring(capacity);
    size_t head = 0, count = 0;
    auto px = [&](int x, int y) -> uint8_t& { return f[size_t(y * frame_width + x)]; };
    auto paint = [&](int y, int a, int b) {
        bool changed = false;
        for (int x = a; x <= b; ++x) changed = changed || px(x, y) != fill;
        if (changed)
            for (int x = a; x <= b; ++x) px(x, y) = fill;
        return changed;
    };
    struct Found {
        bool run;
        int a, b;
        bool changed;
    };
    auto scan_right = [&](int y, int x, int k) {
        while (px(x, y) == border) {
            if (x == w.x_max || --k == 0) return Found{false, 0, 0, false};
            ++x;
        }
        int b = x;
        while (b < w.x_max && px(b + 1, y) != border) ++b;
        return Found{true, x, b, paint(y, x, b)};
    };
    auto scan_left = [&](int y, int a, int& c) {
        c = a;
        if (a == w.x_min || px(a - 1, y) == border) return false;
        c = a - 1;
        while (c > w.x_min && px(c - 1, y) != border) --c;
        return paint(y, c, a - 1);
    };
    bool full = false;
    auto push = [&](int x0, int y, int n, int dir) {
        if (full) return;
        if (count == capacity) {
            full = true;
            return;
        }
        ring[(head + count++) % capacity] = Span{x0, y, n, dir};
    };
    auto process = [&](Span s) {
        const int y = s.y + s.dir;
        if (y < w.y_min || y > w.y_max) return;
        const int q = s.x0 + s.n - 1;
        Found r = scan_right(y, s.x0, s.n);
        if (!r.run) return;
        int c;
        const bool changed_left = scan_left(y, r.a, c);
        if (changed_left && r.a - c > 1) push(c, y, r.a - c, -s.dir);
        if (changed_left || r.changed) push(c, y, r.b - c + 1, s.dir);
        while (!full) {
            if (r.b == q) return;
            if (r.b > q) {
                if (r.b - q >= 2) push(q + 2, y, r.b - q - 1, -s.dir);
                return;
            }
            r = scan_right(y, r.b + 1, q - r.b);
            if (!r.run) return;
            if (r.changed) push(r.a, y, r.b - r.a + 1, s.dir);
        }
    };
    Found seed = scan_right(sy, sx, 1);
    if (!seed.run) return true;
    int c;
    scan_left(sy, seed.a, c);
    push(c, sy, seed.b - c + 1, +1);
    process(Span{c, sy, seed.b - c + 1, -1});
    while (!full && count != 0) {
        const Span s = ring[head];
        head = (head + 1) % capacity;
        --count;
        process(s);
    }
    return !full;
}

// A small window somewhere on the screen, or the whole screen.
ClipWindow random_window(std::mt19937& rng, bool full) {
    if (full) return ClipWindow{0, 639, 0, 479};
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int width = uniform(1, 90), height = uniform(1, 70);
    ClipWindow w;
    w.x_min = int16_t(uniform(0, frame_width - width));
    w.y_min = int16_t(uniform(0, frame_height - height));
    w.x_max = int16_t(w.x_min + width - 1);
    w.y_max = int16_t(w.y_min + height - 1);
    return w;
}

// The window and one pixel around it: what lies beyond the window must stay as it was.
template <class F>
void for_window_and_margin(const ClipWindow& w, F paint) {
    for (int y = std::max(0, w.y_min - 1); y <= std::min(frame_height - 1, w.y_max + 1); ++y)
        for (int x = std::max(0, w.x_min - 1); x <= std::min(frame_width - 1, w.x_max + 1); ++x) paint(x, y);
}

TEST_F(FillTest, StartOnBorderOrOutsideThePicturePaintsNothing) {
    at(100, 100) = 5;
    const Frame before = frame();
    s->drawing_colour = 1;
    fill_region(*s, spans, 100, 100, 5, -1);
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(s->graphics_cursor.x, 100);
    EXPECT_EQ(s->graphics_cursor.y, 100);
    EXPECT_EQ(s->drawing_colour, 5);

    const float outside[][2] = {{700, 10}, {-1, 5}, {10, 480}, {3, -0.6f}};
    for (auto [x, y] : outside) {
        fill_region(*s, spans, x, y, 5, -1);
        EXPECT_EQ(frame(), before);
        EXPECT_EQ(s->graphics_cursor.x, int(std::nearbyint(x)));
        EXPECT_EQ(s->graphics_cursor.y, int(std::nearbyint(y)));
    }
}

TEST_F(FillTest, EmptyScreenFillsEdgeToEdgeFromAnywhere) {
    const int starts[][2] = {{0, 0}, {639, 479}, {320, 240}, {17, 400}, {639, 0}};
    uint8_t colour = 5;
    for (auto [x, y] : starts) {
        SCOPED_TRACE(x);
        fill_region(*s, spans, float(x), float(y), colour, -1);
        EXPECT_EQ(count(colour), size_t(frame_width * frame_height));
        colour = uint8_t(colour == 5 ? 6 : 5);
    }
}

TEST_F(FillTest, ColourArgumentsFollowTheColourRule) {
    fill_region(*s, spans, 3, 3, -1, -1);  // foreground, bounded by itself
    EXPECT_EQ(count(15), size_t(frame_width * frame_height));
    EXPECT_EQ(s->drawing_colour, 15);
    struct Case {
        int16_t colour, border;
        uint8_t painted;
    };
    const Case cases[] = {{20, -1, 15}, {3, 0x10F, 3}, {0x103, 15, 3}, {3, 40, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour * 1000 + c.border);
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        box_outline(10, 10, 20, 20, 15);  // the border colour reduces to 15 every time
        fill_region(*s, spans, 15, 15, c.colour, c.border);
        EXPECT_EQ(count(c.painted), c.painted == 15 ? 121u : 81u);
        EXPECT_EQ(s->drawing_colour, c.painted);
    }
}

// A circle of the fill colour around pixels of every other colour.
TEST_F(FillTest, CircleOutlineHoldsTheFillAndHolesStay) {
    std::mt19937 rng(7);
    for (uint8_t& p : s->frame.pixels) {
        p = uint8_t(rng() % 16);
        if (p == 5) p = 2;
    }
    draw_circle(*s, 200, 200, 60, 5);
    // Earlier drawings inside: a closed box of 5 around colour 9, and one lone 5.
    box_outline(210, 190, 216, 196, 5);
    for (int y = 191; y <= 195; ++y)
        for (int x = 211; x <= 215; ++x) at(x, y) = 9;
    at(180, 220) = 5;
    const Frame before = frame();
    int first[frame_height], last[frame_height];
    for (int y = 0; y < frame_height; ++y) {
        first[y] = frame_width;
        last[y] = -1;
        for (int x = 0; x < frame_width; ++x)
            if (before[y * frame_width + x] == 5 && (x - 200) * (x - 200) + (y - 200) * (y - 200) > 50 * 50) {
                if (first[y] == frame_width) first[y] = x;
                last[y] = x;
            }
    }

    fill_region(*s, spans, 200, 200, 5, -1);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const uint8_t was = before[y * frame_width + x];
            const bool hole = x >= 211 && x <= 215 && y >= 191 && y <= 195;
            const bool inside = x >= first[y] && x <= last[y] && !hole;
            ASSERT_EQ(at(x, y), inside ? 5 : was) << x << "," << y;
        }
}

TEST_F(FillTest, PocketReachedOnlyThroughTheLastColumn) {
    for (int x = 0; x <= 638; ++x) at(x, 100) = 5;
    for (int y = 101; y <= 479; ++y) at(600, y) = 5;
    fill_region(*s, spans, 50, 50, 5, -1);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const bool sealed = y > 100 && x < 600;
            ASSERT_EQ(at(x, y), sealed ? 0 : 5) << x << "," << y;
        }
}

TEST_F(FillTest, SideGapLeaksDiagonalGapHolds) {
    struct Case {
        int gap_x, gap_y;
        bool leaks;
    };
    const Case cases[] = {{120, 110, true}, {110, 100, true}, {120, 120, false}, {100, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap_x * 1000 + c.gap_y);
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        box_outline(100, 100, 120, 120, 5);
        at(c.gap_x, c.gap_y) = 0;
        fill_region(*s, spans, 110, 110, 5, -1);
        EXPECT_EQ(count(5), c.leaks ? size_t(frame_width * frame_height) : 21u * 21u - 1u);
        if (!c.leaks) {
            EXPECT_EQ(at(c.gap_x, c.gap_y), 0);
        }
    }
}

TEST_F(FillTest, SingleEnclosedPixel) {
    at(299, 300) = at(301, 300) = at(300, 299) = at(300, 301) = 5;
    fill_region(*s, spans, 300, 300, 5, -1);
    EXPECT_EQ(count(5), 5u);
    EXPECT_EQ(at(300, 300), 5);
}

TEST_F(FillTest, BorderOtherThanFillColourPaintsOverFillColouredPixels) {
    box_outline(100, 100, 140, 140, 4);
    at(110, 105) = at(130, 125) = 2;  // scattered pixels of the fill colour are painted past
    at(120, 130) = 9;
    fill_region(*s, spans, 120, 120, 2, 4);
    for (int y = 100; y <= 140; ++y)
        for (int x = 100; x <= 140; ++x) {
            const bool edge = x == 100 || x == 140 || y == 100 || y == 140;
            ASSERT_EQ(at(x, y), edge ? 4 : 2) << x << "," << y;
        }
    EXPECT_EQ(count(2), 39u * 39u);
    EXPECT_EQ(s->drawing_colour, 2);
}

TEST_F(FillTest, BorderOtherThanFillColourStopsAtRowsAlreadyFilled) {
    // A band that already has the fill colour is not repainted and not continued through:
    // the rows behind it stay as they were, even when the fill starts in the band.
    struct Case {
        float start_y;
        int first_row, last_row;  // painted, besides the band
    };
    const Case cases[] = {{110, 101, 119}, {120, 101, 119}, {121, 122, 139}};
    // Boxes narrow and wide: runs of some tens of pixels and of hundreds are looked at
    // differently.
    for (const int right : {140, 520})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(right) + " " + std::to_string(c.start_y));
            std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
            box_outline(100, 100, right, 140, 4);
            for (int y = 120; y <= 121; ++y)
                for (int x = 101; x < right; ++x) at(x, y) = 2;
            fill_region(*s, spans, 120, c.start_y, 2, 4);
            for (int y = 101; y <= 139; ++y) {
                const bool painted = (y >= 120 && y <= 121) || (y >= c.first_row && y <= c.last_row);
                for (int x = 101; x < right; ++x) ASSERT_EQ(at(x, y), painted ? 2 : 0) << x << "," << y;
            }
            EXPECT_EQ(count(4), size_t(2 * (right - 100 + 1) + 2 * 39));
        }

    // The same for a run further along a span: a wall splits the box below row 119, and
    // only the right half has a band, one row thick.
    std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
    box_outline(100, 100, 140, 140, 4);
    for (int y = 120; y <= 139; ++y) at(120, y) = 4;
    for (int x = 121; x <= 139; ++x) at(x, 120) = 2;
    fill_region(*s, spans, 110, 105, 2, 4);
    for (int y = 101; y <= 139; ++y)
        for (int x = 101; x <= 139; ++x) {
            const uint8_t expected = x == 120 && y >= 120 ? 4 : x > 120 && y >= 121 ? 0 : 2;
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
}

TEST_F(FillTest, QueueCapacity) {
    // Too small to start: fails before anything else, even for a start off the screen.
    EXPECT_EQ(failure_code(5, 5, 5, -1, 1), OutOfMemory);
    EXPECT_EQ(failure_code(-5, 5, 5, -1, 0), OutOfMemory);
    EXPECT_EQ(count(0), size_t(frame_width * frame_height));

    // A comb: teeth of 5 in the even columns below row 0. Row 1 holds 320 runs, queued at
    // once; room for 10 runs out at the eleventh, after it was painted.
    auto comb = [&] {
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
        for (int y = 1; y < frame_height; ++y)
            for (int x = 0; x < frame_width; x += 2) at(x, y) = 5;
    };
    comb();
    EXPECT_EQ(failure_code(300, 0, 5, -1, 10), OutOfMemory);
    for (int x = 0; x < frame_width; ++x) {
        EXPECT_EQ(at(x, 0), 5) << x;
        EXPECT_EQ(at(x, 1), x % 2 == 0 || x <= 21 ? 5 : 0) << x;
        EXPECT_EQ(at(x, 2), x % 2 == 0 ? 5 : 0) << x;
    }

    // The same picture with the default queue, and with queues just large enough or not.
    comb();
    fill_region(*s, spans, 300, 0, 5, -1);
    EXPECT_EQ(count(5), size_t(frame_width * frame_height));
    comb();
    EXPECT_EQ(failure_code(300, 0, 5, -1, 320), 0);
    EXPECT_EQ(count(5), size_t(frame_width * frame_height));
    comb();
    EXPECT_EQ(failure_code(300, 0, 5, -1, 319), OutOfMemory);
}

TEST_F(FillTest, TextScreenRefusesFills) {
    set_screen_mode(*s, t, 0);
    EXPECT_EQ(failure_code(10, 10, 5, -1, 100), IllegalFunctionCall);
}

// Random pictures against the plain flood fill: the same pixels, everywhere.
TEST_F(FillTest, MatchesPlainFloodFillOnRandomPictures) {
    std::mt19937 rng(20240517);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int picture = 0; picture < 200; ++picture) {
        const ClipWindow w = random_window(rng, picture % 20 == 0);
        const uint8_t fill = uint8_t(uniform(0, 15));
        const double density = std::uniform_real_distribution<double>(0.0, 0.65)(rng);
        // Border pixels, other colours, and a few solid bars so that long runs appear.
        for_window_and_margin(w, [&](int x, int y) {
            at(x, y) = std::bernoulli_distribution(density)(rng) ? fill : uint8_t(uniform(0, 15));
        });
        for (int bar = uniform(0, 6); bar > 0; --bar) {
            const int y = uniform(w.y_min, w.y_max), x0 = uniform(w.x_min, w.x_max), x1 = uniform(x0, w.x_max);
            const uint8_t c = bar % 2 ? fill : uint8_t((fill + 1) % 16);
            for (int x = x0; x <= x1; ++x) at(x, y) = c;
        }
        const int sx = uniform(w.x_min, w.x_max), sy = uniform(w.y_min, w.y_max);
        Frame expected = frame();
        reference_fill(expected, w, sx, sy, fill);
        s->clip_window = w;
        fill_region(*s, spans, float(sx), float(sy), fill, -1);
        ASSERT_EQ(frame(), expected) << "picture " << picture;
        EXPECT_EQ(s->graphics_cursor.x, sx);
        EXPECT_EQ(s->graphics_cursor.y, sy);
    }
}

// Against the step-by-step fill, on pictures where order and room matter: a border other than
// the fill colour with pixels of the fill colour about (bands that stop the fill), windows
// that reach the screen's edges, runs from one pixel to whole rows, and queues from just
// two entries up, so that a full queue must fail at the same push with the same pixels.
TEST_F(FillTest, MatchesTheStepwiseFillInOrderAndQueueLimit) {
    std::mt19937 rng(4242);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int failures = 0;
    for (int picture = 0; picture < 400; ++picture) {
        SCOPED_TRACE(picture);
        ClipWindow w = random_window(rng, picture % 5 == 0);
        if (picture % 5 == 1) w = ClipWindow{0, 639, int16_t(uniform(0, 400)), 479};  // rows to both ends
        if (picture % 5 == 2) w.x_max = 639;
        const uint8_t fill = uint8_t(uniform(0, 15));
        const uint8_t border = picture % 2 ? fill : uint8_t((fill + uniform(1, 15)) % 16);
        const double density = std::uniform_real_distribution<double>(0.0, 0.6)(rng);
        const int run_scale = uniform(0, 3);  // the mean length of a stretch of one colour
        uint8_t colour = 0;
        for_window_and_margin(w, [&](int x, int y) {
            if (x == std::max(0, w.x_min - 1) || uniform(0, 1 << (2 * run_scale)) == 0) {
                const int kind = uniform(0, 99);
                colour = kind < density * 100 ? border : kind < 70 ? fill : uint8_t(uniform(0, 15));
            }
            at(x, y) = colour;
        });
        const int sx = uniform(w.x_min, w.x_max), sy = uniform(w.y_min, w.y_max);
        const size_t capacity = picture % 3 == 0 ? size_t(uniform(2, 40)) : 1000000;
        Frame expected = frame();
        const bool fits = stepwise_fill(expected, w, sx, sy, fill, border, capacity);
        s->clip_window = w;
        const int code = failure_code(float(sx), float(sy), fill, border, capacity);
        EXPECT_EQ(code, fits ? 0 : int(OutOfMemory));
        failures += !fits;
        ASSERT_EQ(frame(), expected);
        std::memset(s->frame.pixels, 0, sizeof s->frame.pixels);
    }
    EXPECT_GT(failures, 10);  // the small queues did run out
}

// With a border colour other than the fill colour and no pixel of the fill colour in the
// window, every run met is painted, so the result is again the plain flood fill.
TEST_F(FillTest, BorderOtherThanFillColourMatchesFloodFillWithoutFillColouredPixels) {
    std::mt19937 rng(99);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int picture = 0; picture < 100; ++picture) {
        const ClipWindow w = random_window(rng, picture % 20 == 0);
        const uint8_t border = uint8_t(uniform(0, 15));
        const uint8_t fill = uint8_t((border + uniform(1, 15)) % 16);
        const double density = std::uniform_real_distribution<double>(0.0, 0.6)(rng);
        for_window_and_margin(w, [&](int x, int y) {
            uint8_t p = border;
            if (!std::bernoulli_distribution(density)(rng)) {
                p = uint8_t(uniform(0, 15));
                if (p == fill) p = uint8_t((p + 1) % 16 == border ? (p + 2) % 16 : (p + 1) % 16);
            }
            at(x, y) = p;
        });
        const int sx = uniform(w.x_min, w.x_max), sy = uniform(w.y_min, w.y_max);
        Frame expected = frame();
        // The reference stops at `fill`: recolour the borders to it for the search.
        Frame walls = expected;
        for (uint8_t& p : walls)
            if (p == border) p = fill;
        reference_fill(walls, w, sx, sy, fill);
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i] != border && walls[i] == fill) expected[i] = fill;
        s->clip_window = w;
        fill_region(*s, spans, float(sx), float(sy), fill, border);
        ASSERT_EQ(frame(), expected) << "picture " << picture;
    }
}

}  // namespace
