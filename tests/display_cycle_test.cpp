// The main cycle driven frame by frame: clock readings are scripted (or simulated), keys
// are queued, and the effects are read back from the state and the frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "tests/scripted_machine.h"
#include "text/font.h"

namespace {

// The generator, forwards and backwards, so that a test can choose the next draw.
uint32_t lcg_next(uint32_t s) { return (s * 16598013u + 12820163u) & 0xFFFFFFu; }
uint32_t lcg_prev(uint32_t s) {
    uint32_t inv = 16598013u;  // Newton's iteration for the inverse of an odd number mod 2^32
    for (int i = 0; i < 5; ++i) inv *= 2u - 16598013u * inv;
    return ((s - 12820163u) * inv) & 0xFFFFFFu;
}

float seconds(int hundredths) { return float(double(hundredths) / 100.0); }

// Whether the 8x16 cells from (row, col) show `text` in colour 15 on 0.
bool cells_show(const ScreenState& s, int row, int col, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int x0 = 8 * (col - 1 + int(i)), y0 = 16 * (row - 1);
        const unsigned char code = static_cast<unsigned char>(text[i]);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool bit = (font_8x16[code][y] >> (7 - x)) & 1;
                if (get_pixel(s, x0 + x, y0 + y) != (bit ? 15 : 0)) return false;
            }
    }
    return true;
}

int count_pixels(const ScreenState& s, int y0, int y1, bool (*pred)(uint8_t)) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < frame_width; ++x)
            if (pred(get_pixel(s, x, y))) ++n;
    return n;
}

class CycleTest : public ::testing::Test, public ScriptedMachine {
protected:
    // Start-up with the two readings it makes: the seed, then display_start.
    void start(int seed_reading, int start_reading) {
        sp.readings = {seed_reading, start_reading};
        start_display(*m);
    }
    void frame(std::initializer_list<int> readings) {
        for (int r : readings) sp.readings.push_back(r);
        run_frame(*m);
    }
    float step_for(uint32_t draw) const { return draw < 8388608u ? m->display.step : -m->display.step; }
};

TEST_F(CycleTest, StartUpThenTheFirstFrame) {
    start(hms(12, 0, 0, 50), hms(12, 0, 0, 51));
    const DisplayState& d = m->display;
    EXPECT_EQ(sp.reads, 2);
    EXPECT_EQ(m->random.value, 5829888u);  // seeded with 43200.5
    EXPECT_EQ(d.display_start, seconds(hms(12, 0, 0, 51)));
    const float want[][2] = {{d.home_x, 250},
                             {d.home_y, 250},
                             {d.pos_x, 250},
                             {d.pos_y, 250},
                             {d.size, 24},
                             {d.step, 24},
                             {d.half, 12},
                             {d.third, 8},
                             {d.display_length, 60},
                             {d.delay, 0.1f},
                             {float(int(d.kind)), 3},
                             {float(d.first_segment), 0},
                             {d.colour, 0},
                             {float(d.status_shown), 0},
                             {d.elapsed, 0},
                             {float(d.quit), 0}};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(want[i][0], want[i][1]) << "field " << i;
    EXPECT_EQ(m->screen.mode, 12);
    EXPECT_EQ(m->screen.graphics_cursor.x, 320);
    EXPECT_EQ(m->screen.graphics_cursor.y, 240);

    // Timer reading, then the pause: .53 to .63 is under 0.1 s at this clock's 1/256 s
    // spacing, .64 is past it; the last reading is never taken.
    const uint32_t x_draw = lcg_next(5829888u), y_draw = lcg_next(x_draw);
    frame(
        {hms(12, 0, 0, 53), hms(12, 0, 0, 53), hms(12, 0, 0, 60), hms(12, 0, 0, 63), hms(12, 0, 0, 64), hms(13, 0, 0)});
    EXPECT_EQ(sp.reads, 7);
    EXPECT_EQ(sp.readings.size(), 1u);
    EXPECT_EQ(d.elapsed, seconds(hms(12, 0, 0, 53)) - seconds(hms(12, 0, 0, 51)));
    EXPECT_LT(d.elapsed, 0.05f);
    EXPECT_EQ(d.pause_start, double(seconds(hms(12, 0, 0, 53))));
    EXPECT_EQ(d.colour, 1);
    EXPECT_EQ(d.kind, PatternKind::Lines);
    EXPECT_EQ(d.pos_x, 250 + step_for(x_draw));
    EXPECT_EQ(d.pos_y, 250 + step_for(y_draw));
    EXPECT_EQ(m->random.value, y_draw);
    // The segment runs in colour 1 from the centre, where the mode switch left the cursor.
    EXPECT_EQ(get_pixel(m->screen, 320, 240), 1);
    EXPECT_EQ(get_pixel(m->screen, int(d.pos_x), int(d.pos_y)), 1);
    EXPECT_EQ(m->screen.graphics_cursor.x, int(d.pos_x));
    EXPECT_EQ(m->screen.graphics_cursor.y, int(d.pos_y));
    EXPECT_TRUE(cells_show(m->screen, 30, 76, " 60"));
}

TEST_F(CycleTest, DisplaysFollowInOrderEachOnAClearedScreen) {
    const int t0 = hms(12, 0, 0);
    start(t0, t0);
    m->display.delay = 0;
    m->display.display_length = 5;
    frame({t0 + 100});  // one frame into the first Lines display
    ASSERT_EQ(m->display.kind, PatternKind::Lines);

    const PatternKind order[] = {PatternKind::Discs, PatternKind::Squares, PatternKind::Triangles, PatternKind::Lines,
                                 PatternKind::Discs};
    for (int i = 0; i < 5; ++i) {
        const int due = t0 + 500 * (i + 1);
        // A frame before the display is due changes nothing and clears nothing.
        set_pixel(m->screen, 5, 100, 9);
        frame({due - 1});
        EXPECT_EQ(m->display.kind, i == 0 ? PatternKind::Lines : order[i - 1]);
        EXPECT_EQ(get_pixel(m->screen, 5, 100), 9);

        for (int y = 0; y < frame_height; y += 7) fill_run(m->screen, 0, frame_width - 1, y, 9);
        const uint32_t x_draw = lcg_next(m->random.value), y_draw = lcg_next(x_draw);
        const int reads = sp.reads;
        frame({due, due, due + 3});
        const DisplayState& d = m->display;
        SCOPED_TRACE("change " + std::to_string(i));
        EXPECT_EQ(sp.reads - reads, 3);
        EXPECT_EQ(d.kind, order[i]);
        EXPECT_EQ(d.display_start, seconds(due));
        EXPECT_EQ(d.elapsed, seconds(due + 3) - seconds(due));
        EXPECT_EQ(d.pos_x, 250 + step_for(x_draw));
        EXPECT_EQ(d.pos_y, 250 + step_for(y_draw));
        EXPECT_EQ(count_pixels(m->screen, 0, frame_height - 1, [](uint8_t c) { return c == 9; }), 0);
        EXPECT_TRUE(cells_show(m->screen, 30, 76, "  5"));
        if (order[i] == PatternKind::Lines) {
            // The painter took the -1: its first segment only moved the cursor, in black.
            EXPECT_FALSE(d.first_segment);
            EXPECT_EQ(count_pixels(m->screen, 0, 463, [](uint8_t c) { return c != 0; }), 0);
        } else {
            EXPECT_TRUE(d.first_segment);
        }
    }
}

TEST_F(CycleTest, ColourRunsOneToFifteenAndOnlyTheWrapExpiresTheStatus) {
    start(hms(12, 0, 0), hms(12, 0, 0));
    m->display.delay = 0;
    m->display.display_length = 125;
    for (int f = 1; f <= 31; ++f) {
        m->display.status_shown = true;
        frame({});
        const float want = float((f - 1) % 15 + 1);
        EXPECT_EQ(m->display.colour, want) << "frame " << f;
        // Frame 1 steps 0 to 1, which is no wrap.
        EXPECT_EQ(m->display.status_shown, !(f == 16 || f == 31)) << "frame " << f;
    }
}

TEST_F(CycleTest, DrawOfExactlyAHalfStepsBack) {
    struct Case {
        bool y_axis;
        uint32_t draw;  // the 24-bit state the draw for that axis lands on
        float want_delta;
    };
    const Case cases[] = {
        {false, 8388608u, -24}, {false, 8388607u, 24}, {true, 8388608u, -24},
        {true, 8388607u, 24},   {false, 0u, 24},       {false, 16777215u, -24},
    };
    start(hms(12, 0, 0), hms(12, 0, 0));
    m->display.delay = 0;
    m->display.display_length = 125;
    for (const Case& c : cases) {
        m->display.pos_x = m->display.pos_y = 250;
        m->random.value = c.y_axis ? lcg_prev(lcg_prev(c.draw)) : lcg_prev(c.draw);
        frame({});
        EXPECT_EQ(c.y_axis ? m->display.pos_y : m->display.pos_x, 250 + c.want_delta)
            << (c.y_axis ? "y" : "x") << " draw " << c.draw;
    }
}

TEST(CycleWrap, MovesToTheOtherSideWithoutClamping) {
    struct Case {
        float x, y, want_x, want_y;
    };
    const Case cases[] = {
        {615, 455, 615, 455}, {24, 24, 24, 24},    {616, 456, 24, 24},   {23, 23, 615, 455},
        {616, 23, 24, 455},   {300, 456, 300, 24}, {-200, 900, 615, 24}, {615.5f, 23.5f, 24, 455},
    };
    for (const Case& c : cases) {
        DisplayState d;
        d.size = 24;
        d.pos_x = c.x;
        d.pos_y = c.y;
        wrap_position(d);
        EXPECT_EQ(d.pos_x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(d.pos_y, c.want_y) << c.x << "," << c.y;
    }
}

TEST_F(CycleTest, PauseReadsTheClockOnlyWhenThereIsADelay) {
    const int t0 = hms(12, 0, 0);
    start(t0, t0);
    DisplayState& d = m->display;
    d.delay = 0;
    struct Case {
        float length;
        int reads;  // per frame
    };
    for (const Case& c : {Case{60, 1}, Case{125, 0}}) {
        d.display_length = c.length;
        const int before = sp.reads;
        frame({});
        EXPECT_EQ(sp.reads - before, c.reads) << "length " << c.length;
    }
    EXPECT_EQ(sp.waits, 0);

    // One second: exactly 1.00 later is not enough, the next hundredth is.
    d.delay = 1;
    d.display_length = 60;
    frame({t0, t0, t0 + 50, t0 + 100, t0 + 101, t0 + 500});
    EXPECT_EQ(d.pause_start, 43200.0);
    EXPECT_EQ(sp.readings.size(), 1u);
}

TEST_F(CycleTest, LockedDisplayNeverReadsTheClock) {
    const int t0 = hms(12, 0, 0);
    start(t0, t0);
    DisplayState& d = m->display;
    d.delay = 0;
    frame({t0 + 10});
    ASSERT_TRUE(cells_show(m->screen, 30, 76, " 60"));
    d.display_length = 125;
    d.display_start = 0;  // long overdue, were the timer to look
    const std::vector<uint8_t> row30(m->screen.frame.pixels + 464 * frame_width,
                                     m->screen.frame.pixels + frame_width * frame_height);
    const int reads = sp.reads;
    for (int f = 0; f < 40; ++f) frame({hms(23, 0, 0) + f});
    EXPECT_EQ(sp.reads, reads);
    EXPECT_EQ(d.kind, PatternKind::Lines);
    EXPECT_EQ(d.elapsed, seconds(t0 + 10) - seconds(t0));
    EXPECT_EQ(std::vector<uint8_t>(m->screen.frame.pixels + 464 * frame_width,
                                   m->screen.frame.pixels + frame_width * frame_height),
              row30);
}

TEST_F(CycleTest, NextKeyChangesTheDisplayAtTheNextFrame) {
    struct Case {
        int reading;  // clock at the frame after N
        bool changes;
        const char* countdown;
    };
    const Case cases[] = {
        {hms(12, 0, 0), true, " 60"},
        {hms(0, 1, 0), true, " 60"},    // exactly one display length past midnight
        {hms(0, 0, 30), false, " 30"},  // too soon after midnight
    };
    for (const Case& c : cases) {
        reset();
        start(hms(11, 0, 0), hms(11, 0, 0));
        DisplayState& d = m->display;
        d.delay = 0;
        sp.keys = {KeyEvent{'n', 49}, KeyEvent{'n', 49}};
        frame({hms(11, 0, 1)});
        EXPECT_EQ(d.display_start, 0);
        EXPECT_EQ(sp.keys.size(), 1u);  // one key per frame
        sp.keys.clear();
        frame({c.reading, c.reading, c.reading});
        EXPECT_EQ(d.kind, c.changes ? PatternKind::Discs : PatternKind::Lines) << c.reading;
        EXPECT_EQ(d.display_start, c.changes ? seconds(c.reading) : 0) << c.reading;
        EXPECT_TRUE(cells_show(m->screen, 30, 76, c.countdown)) << c.reading;
    }
}

TEST_F(CycleTest, DisplayTimerCountsOnAcrossMidnight) {
    struct Case {
        int display_start, reading, third;  // third: the reading after a change
        float want_elapsed;
        bool changes;
        const char* countdown;
    };
    const Case cases[] = {
        {hms(23, 59, 50), hms(0, 0, 5), 0, 15, false, " 45"},
        {hms(23, 59, 30), hms(0, 0, 30), hms(0, 0, 30), 0, true, " 60"},
        // The change itself straddles midnight: 23:59:59.99 to 00:00:00.01.
        {hms(23, 58, 59), hms(23, 59, 59, 99), hms(0, 0, 0, 1), 0.015625f, true, " 60"},
    };
    for (const Case& c : cases) {
        reset();
        start(hms(12, 0, 0), hms(12, 0, 0));
        DisplayState& d = m->display;
        d.delay = 0;
        d.display_start = seconds(c.display_start);
        if (c.changes)
            frame({c.reading, c.reading, c.third});
        else
            frame({c.reading});
        EXPECT_EQ(d.elapsed, c.want_elapsed) << c.reading;
        EXPECT_EQ(d.kind, c.changes ? PatternKind::Discs : PatternKind::Lines) << c.reading;
        EXPECT_TRUE(cells_show(m->screen, 30, 76, c.countdown)) << c.reading;
    }
}

TEST_F(CycleTest, PauseAcrossMidnightEndsPromptly) {
    start(hms(12, 0, 0), hms(12, 0, 0));
    DisplayState& d = m->display;
    d.display_length = 125;
    // 23:59:59.85 is 86399.8515625; 00:00:00.00 is 0.1484375 after it.
    frame({hms(23, 59, 59, 85), hms(23, 59, 59, 90), hms(0, 0, 0), hms(23, 59, 59, 99)});
    EXPECT_EQ(d.pause_start, 86399.8515625);
    // Without the day added, the pause below would never end.
    ASSERT_EQ(sp.readings.size(), 1u);

    // The simulated clock walks through midnight one hundredth per reading.
    m->clock.simulated = true;
    m->clock.hundredths = hms(23, 59, 59, 95);
    const int reads = sp.reads;
    frame({});
    EXPECT_EQ(m->clock.hundredths, hms(0, 0, 0, 6));  // 0.06 + 86400 - 86399.953125 > 0.1
    EXPECT_EQ(sp.reads, reads);
}

TEST_F(CycleTest, SimulatedClockMovesOnlyInThePause) {
    simulate_clock();
    start_display(*m);
    DisplayState& d = m->display;
    EXPECT_EQ(m->random.value, 5825792u);  // seeded with 43200.0
    EXPECT_EQ(d.display_start, 43200.0f);
    EXPECT_EQ(m->clock.hundredths, hms(12, 0, 0));

    for (int f = 0; f < 50; ++f) {
        const int before = m->clock.hundredths;
        run_frame(*m);
        // Each pause read moves one hundredth; the pause ends at the first reading past 0.1 s.
        int k = 1;
        while (double(seconds(before + k)) - double(seconds(before)) <= double(0.1f)) ++k;
        EXPECT_EQ(d.pause_start, double(seconds(before))) << "frame " << f;
        EXPECT_EQ(d.elapsed, seconds(before) - 43200.0f) << "frame " << f;
        EXPECT_EQ(m->clock.hundredths - before, k) << "frame " << f;
    }
    EXPECT_EQ(sp.reads, 0);

    // Without a pause nothing moves the clock, however many frames run.
    d.delay = 0;
    const int now = m->clock.hundredths;
    for (int f = 0; f < 100; ++f) run_frame(*m);
    EXPECT_EQ(m->clock.hundredths, now);
    EXPECT_EQ(d.kind, PatternKind::Lines);
}

TEST_F(CycleTest, RunEndsAtQuitOrAtTheFrameLimit) {
    struct Case {
        long limit;
        std::vector<KeyEvent> keys;
        long want_frames;
    };
    const Case cases[] = {
        {5, {}, 5},
        {0, {{'+', 13}, {'i', 23}, {'x', 45}, {'n', 49}}, 3},
        {2, {{'+', 13}, {'i', 23}, {'x', 45}}, 2},
    };
    for (const Case& c : cases) {
        reset();
        m->clock.simulated = true;
        m->frame_limit = c.limit;
        sp.keys.assign(c.keys.begin(), c.keys.end());
        run_display(*m);
        EXPECT_EQ(m->frames_run, c.want_frames) << "limit " << c.limit;
        EXPECT_EQ(m->display.quit, c.want_frames == 3 ? 1 : 0) << "limit " << c.limit;
    }
}

// --- Two machines side by side ---

struct Snapshot {
    std::vector<double> numbers;
    std::string key, turtle_commands;
    uint64_t picture_hash;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Machine& m) {
    const DisplayState& d = m.display;
    Snapshot s;
    s.numbers = {d.elapsed,
                 d.display_start,
                 d.pause_start,
                 d.pos_x,
                 d.pos_y,
                 d.size,
                 d.step,
                 d.half,
                 d.third,
                 d.display_length,
                 d.delay,
                 double(int(d.kind)),
                 double(d.first_segment),
                 d.colour,
                 double(d.status_shown),
                 double(d.quit),
                 double(m.random.value),
                 double(m.clock.hundredths),
                 double(m.text.row),
                 double(m.text.column),
                 double(m.screen.graphics_cursor.x),
                 double(m.screen.graphics_cursor.y)};
    s.key = d.key;
    s.turtle_commands = d.turtle_commands;
    uint64_t h = 1469598103934665603ull;
    for (uint8_t p : m.screen.frame.pixels) h = (h ^ p) * 1099511628211ull;
    s.picture_hash = h;
    return s;
}

struct Script {
    int start;
    std::string keys;
};

struct ScriptedRun : ScriptedMachine {
    explicit ScriptedRun(const Script& s) {
        for (char c : s.keys) sp.keys.push_back(KeyEvent{uint8_t(c), 0});
        simulate_clock(s.start);
        start_display(*m);
    }
};

TEST(CycleSideBySide, TwoMachinesDoNotAffectEachOther) {
    constexpr int frames = 400;
    // a: short displays and larger objects; b: crosses midnight with a quicker, shorter walk.
    const Script a{hms(12, 0, 0), "SSSSSSSSSSSIII-"};
    const Script b{hms(23, 59, 45), "+SSSSSSSSSSDDDDDN"};

    std::vector<Snapshot> solo[2];
    int i = 0;
    for (const Script* s : {&a, &b}) {
        ScriptedRun r(*s);
        for (int f = 0; f < frames; ++f) {
            run_frame(*r.m);
            solo[i].push_back(snapshot(*r.m));
        }
        ++i;
    }
    ASSERT_FALSE(solo[0].back() == solo[1].back());
    // Both scripts did what they were meant to: displays changed, b passed midnight.
    EXPECT_TRUE(std::any_of(solo[0].begin(), solo[0].end(),
                            [](const Snapshot& s) { return s.numbers[11] != double(int(PatternKind::Lines)); }));
    EXPECT_LT(solo[1].back().numbers[17], double(hms(0, 1, 0)));

    ScriptedRun ra(a), rb(b);
    for (int f = 0; f < frames; ++f) {
        run_frame(*ra.m);
        run_frame(*rb.m);
        const Snapshot sa = snapshot(*ra.m), sb = snapshot(*rb.m);
        if (!(sa == solo[0][size_t(f)]) || !(sb == solo[1][size_t(f)])) {
            EXPECT_EQ(sa.numbers, solo[0][size_t(f)].numbers) << "frame " << f;
            EXPECT_EQ(sb.numbers, solo[1][size_t(f)].numbers) << "frame " << f;
            FAIL() << "machines differ from their solo runs at frame " << f;
        }
    }
}

// Screens started in the same hundredth: the same picture unless a screen's id is mixed into
// the seed, and then a different one for each id (and the same again for the same id).
TEST(CycleSideBySide, ScreenIdsMixedIntoTheSeedGiveEachScreenItsOwnWalk) {
    const Script script{hms(12, 0, 0), ""};
    auto walk = [&](uint64_t mix) {
        ScriptedRun r(script);
        r.m->seed_mix = mix;
        r.m->clock.hundredths = script.start;
        start_display(*r.m);
        std::vector<float> positions;
        for (int f = 0; f < 50; ++f) {
            run_frame(*r.m);
            positions.push_back(r.m->display.pos_x);
            positions.push_back(r.m->display.pos_y);
        }
        return positions;
    };
    const auto plain = walk(0), again = walk(0);
    EXPECT_EQ(plain, again);
    const auto first = walk(0x200001), second = walk(0x400001), first_again = walk(0x200001);
    EXPECT_NE(first, plain);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first_again);
}

// A countdown whose cells already show its text is left as it is: every picture, cursor and
// state stays what printing it every frame gives, and the rectangle each show receives still
// holds every pixel that changed since the show before.
TEST(CycleSideBySide, CountdownLeftAloneIsInvisible) {
    // The kept run's shows, checked against the picture of the show before; keys still come
    // from its scripted platform.
    struct Shows {
        ScriptedPlatform* keys;
        Platform platform;
        std::vector<uint8_t> last = std::vector<uint8_t>(size_t(frame_width) * frame_height, 0);
        long missed = 0;          // changed pixels outside the rectangle a show received
        long countdown_sent = 0;  // shows whose rectangle held the countdown's cells
    };
    const Script scripts[] = {
        {hms(12, 0, 0), "++SSSSSSSSSSIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII"},  // delay 0: the number stands
        {hms(23, 59, 50), "SSSSSSSSSSLLLLLLLLLLLLLLLLLLLLLLLLLLLLSSSSSN-"},         // blanked when locked, back after
        {hms(12, 0, 0), "I"},                                                       // default delay
    };
    for (const Script& script : scripts) {
        ScriptedRun kept(script), printed(script);
        Shows shows{&kept.sp, {}};
        shows.platform.context = &shows;
        shows.platform.take_key = [](void* c, KeyEvent* k) {
            const Platform& p = static_cast<Shows*>(c)->keys->platform;
            return p.take_key(p.context, k);
        };
        shows.platform.show = [](void* c, const ScreenState& screen, const ChangedParts& parts, int64_t) {
            auto& s = *static_cast<Shows*>(c);
            const Rect r = changed_union(parts);
            for (int y = 0; y < frame_height; ++y) {
                uint8_t* was = &s.last[size_t(y * frame_width)];
                const uint8_t* now = &screen.frame.pixels[y * frame_width];
                if (std::memcmp(was, now, frame_width) == 0) continue;
                for (int x = 0; x < frame_width; ++x)
                    if (was[x] != now[x] && !(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)) ++s.missed;
                std::memcpy(was, now, frame_width);
            }
            if (r.x1 >= 600 && r.y1 >= 464) ++s.countdown_sent;
        };
        complete_platform(shows.platform);
        kept.m->platform = &shows.platform;
        for (int f = 0; f < 700; ++f) {
            if (f % 97 == 50)  // the walk to the bottom right corner: the object covers the countdown
                for (Machine* m : {kept.m.get(), printed.m.get()}) {
                    m->display.pos_x = 610;
                    m->display.pos_y = 470;
                }
            // The printed run's countdown cells scribbled over: it prints the countdown every
            // frame, as the program always did.
            if (printed.m->display.display_length < 125)
                for (int y = 464; y < 480; ++y)
                    for (int x = 600; x < 624; ++x) printed.m->screen.frame.pixels[y * frame_width + x] ^= 1;
            run_frame(*kept.m);
            run_frame(*printed.m);
            const Machine &a = *kept.m, &b = *printed.m;
            ASSERT_TRUE(a.display == b.display && a.random == b.random && a.clock == b.clock &&
                        a.text.row == b.text.row && a.text.column == b.text.column &&
                        std::memcmp(a.screen.frame.pixels, b.screen.frame.pixels, sizeof a.screen.frame.pixels) == 0)
                << "frame " << f << " of " << script.keys;
        }
        EXPECT_EQ(shows.missed, 0) << script.keys;
        EXPECT_LT(shows.countdown_sent, 400) << script.keys;  // left alone in most frames
    }
}

}  // namespace

// The command line's keyboard settings are keys pressed before the first frame: frame for
// frame the same pictures, the same state and the same clock as those keys typed, and keys
// typed meanwhile wait behind them.
TEST(StartKeys, RunAsTheSameKeysTypedBeforeTheFirstFrame) {
    const struct {
        std::string start, typed_later;
    } cases[] = {
        {"++", ""},
        {std::string(18, '-') + std::string(13, 'L') + std::string(76, 'I'), ""},
        {"---SSSSSSSSSSSDDDD", "N"},
        {"-LI", "+x"},  // the typed x ends both runs at the same frame
    };
    for (const auto& c : cases) {
        ScriptedMachine with_option, with_keys;
        for (char k : c.start + c.typed_later) with_keys.sp.keys.push_back(KeyEvent{uint8_t(k), 0});
        for (char k : c.typed_later) with_option.sp.keys.push_back(KeyEvent{uint8_t(k), 0});
        Machine* const a = with_option.m.get();
        Machine* const b = with_keys.m.get();
        a->start_keys = c.start;
        for (Machine* m : {a, b}) {
            m->clock.simulated = true;
            m->clock.hundredths = hms(23, 59, 0);
            m->frame_limit = 400;
        }
        CycleStepper sa, sb;
        for (bool going = true; going;) {
            const long frame = a->frames_run;
            while ((going = step_cycle(*a, sa)) && a->frames_run == frame) {}
            while (step_cycle(*b, sb) && b->frames_run == frame) {}
            ASSERT_EQ(a->frames_run, b->frames_run) << c.start;
            ASSERT_TRUE(a->display == b->display) << c.start << " frame " << a->frames_run;
            ASSERT_TRUE(a->screen == b->screen) << c.start << " frame " << a->frames_run;
            ASSERT_EQ(a->clock.hundredths, b->clock.hundredths);
        }
        EXPECT_TRUE(a->start_keys.empty());
        EXPECT_EQ(a->frames_run, c.typed_later.find('x') != std::string::npos ? long(c.start.size()) + 2 : 400);
    }
}
