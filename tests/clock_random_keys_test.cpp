// The clock in seconds, the 24-bit generator, the key poll and upper-casing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/failure.h"
#include "core/key_poll.h"
#include "core/random.h"
#include "tests/scripted_platform.h"

namespace {

float reading_at(int hundredths) {
    ScriptedPlatform sp;
    init_scripted(sp);
    sp.readings = {hundredths};
    ClockState clock;
    return clock_seconds(clock, sp.platform);
}

TEST(Clock, SecondsSinceMidnight) {
    struct Case {
        int h, m, s, cc;
        float want;
    };
    const Case cases[] = {
        {12, 0, 0, 50, 43200.5f},
        {10, 20, 34, 56, 37234.55859375f},
        {23, 59, 59, 99, 86399.9921875f},
        {0, 0, 0, 0, 0.0f},
        {0, 0, 0, 1, 0.01f},
        {9, 6, 8, 0, 32768.0f},
        {18, 12, 16, 1, 65536.0078125f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reading_at(hms(c.h, c.m, c.s, c.cc)), c.want) << c.h << ":" << c.m << ":" << c.s << "." << c.cc;
}

// Every hundredth of the day comes back as the single nearest to it (exact arithmetic in
// double: a single times 100 needs at most 31 bits).
TEST(Clock, EveryHundredthIsRoundedToTheNearestSingle) {
    ScriptedPlatform sp;
    init_scripted(sp);
    ClockState clock;
    sp.readings.clear();
    int bad = 0;
    for (int n = 0; n < 8640000; ++n) {
        sp.readings.push_back(n);
        const float r = clock_seconds(clock, sp.platform);
        const double err = std::fabs(double(r) * 100 - n);
        const double up = std::fabs(double(std::nextafter(r, 1e9f)) * 100 - n);
        const double down = std::fabs(double(std::nextafter(r, -1e9f)) * 100 - n);
        if (err > up || err > down) ++bad;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(sp.reads, 8640000);  // every call reads the clock anew
}

TEST(Clock, SimulatedClockMovesOnlyWhenWaitedOn) {
    ScriptedPlatform sp;
    init_scripted(sp);
    ClockState clock;
    clock.simulated = true;
    clock.hundredths = hms(23, 59, 59, 98);
    EXPECT_EQ(clock_seconds(clock, sp.platform), 86399.9765625f);
    EXPECT_EQ(clock_seconds(clock, sp.platform), 86399.9765625f);
    wait_for_clock(clock, sp.platform, 0.5);
    EXPECT_EQ(clock_seconds(clock, sp.platform), 86399.9921875f);
    wait_for_clock(clock, sp.platform, 0.5);
    EXPECT_EQ(clock.hundredths, 0);
    EXPECT_EQ(clock_seconds(clock, sp.platform), 0.0f);
    wait_for_clock(clock, sp.platform, 0.5);
    EXPECT_EQ(clock_seconds(clock, sp.platform), 0.01f);
    EXPECT_EQ(sp.reads, 0);
    EXPECT_EQ(sp.waits, 0);

    // The real clock hands the wait to the platform.
    clock.simulated = false;
    wait_for_clock(clock, sp.platform, 0.25);
    EXPECT_EQ(sp.waits, 1);
}

// --seed-time: the first reading is the seed, whatever the platform says; later readings
// move as the platform's do, across midnight too. Without a seed the first reading is kept.
TEST(Clock, SeedMakesTheFirstReadingAndRealTimeRunsOn) {
    ScriptedPlatform sp;
    init_scripted(sp);
    sp.readings = {hms(8, 15, 0, 37), hms(8, 15, 1, 0), hms(8, 15, 3, 0)};
    ClockState clock;
    clock.seed = hms(23, 59, 59, 0);
    EXPECT_EQ(take_clock_seconds(clock, sp.platform), 86399.0f);
    EXPECT_EQ(clock.first, hms(23, 59, 59, 0));
    EXPECT_EQ(clock_hundredths(clock, sp.platform), hms(23, 59, 59, 63));
    EXPECT_EQ(take_clock_seconds(clock, sp.platform), 1.63f);
    EXPECT_EQ(clock.first, hms(23, 59, 59, 0));
    EXPECT_EQ(sp.reads, 3);  // the seed takes no reading of its own

    ScriptedPlatform plain;
    init_scripted(plain);
    plain.readings = {hms(8, 15, 0, 37), hms(8, 15, 2, 0)};
    ClockState unseeded;
    take_clock_seconds(unseeded, plain.platform);
    EXPECT_EQ(unseeded.first, hms(8, 15, 0, 37));
    EXPECT_EQ(clock_hundredths(unseeded, plain.platform), hms(8, 15, 2, 0));
}

// The run's time, which shows hand over: hundredths counted on from the first reading across
// midnight, a real clock set back a little taken as no time passing. A show takes the latest
// reading, and reads the real clock itself only when read_at_show asks for it.
TEST(Clock, RunTimeCountsOnAcrossMidnight) {
    ScriptedPlatform sp;
    init_scripted(sp);
    sp.readings = {hms(23, 59, 59, 90), hms(0, 0, 0, 10), hms(0, 0, 0, 5), hms(0, 0, 1, 5), hms(0, 0, 2, 0)};
    ClockState clock;
    EXPECT_EQ(run_hundredths(clock, sp.platform), 0);
    take_clock_seconds(clock, sp.platform);
    take_clock_seconds(clock, sp.platform);
    EXPECT_EQ(run_hundredths(clock, sp.platform), 20);
    take_clock_seconds(clock, sp.platform);  // set back
    EXPECT_EQ(run_hundredths(clock, sp.platform), 20);
    take_clock_seconds(clock, sp.platform);
    EXPECT_EQ(run_hundredths(clock, sp.platform), 120);
    EXPECT_EQ(sp.reads, 4);
    clock.read_at_show = true;
    EXPECT_EQ(run_hundredths(clock, sp.platform), 215);
    EXPECT_EQ(sp.reads, 5);

    // The simulated clock as it stands, waited on or read, never asking the platform.
    ScriptedPlatform none;
    init_scripted(none);
    ClockState simulated;
    simulated.simulated = true;
    simulated.hundredths = hms(23, 59, 59, 99);
    take_clock_seconds(simulated, none.platform);
    wait_for_clock(simulated, none.platform, 0.1);
    wait_for_clock(simulated, none.platform, 0.1);
    EXPECT_EQ(run_hundredths(simulated, none.platform), 2);
    EXPECT_EQ(none.reads, 0);
}

TEST(Random, ReseedReplacesBitsEightToTwentyThree) {
    struct Case {
        uint32_t from;
        uint64_t seed_bits;
        uint32_t want;
    };
    auto bits = [](double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    const Case cases[] = {
        {327680, bits(1.0), 4190208},
        {327680, bits(43200.5), 5829888},
        {327680, bits(0.0), 0},
        {327680, bits(1.0) | 0xFFFFFFFFull, 4190208},  // the low 32 bits are not used
        {0x1234AB, bits(0.0), 0xAB},                   // the low 8 bits stay
        {0x1234AB, 0xFFFF0000'00000000ull, 0xFFFFAB},
        {0, 0x0001FFFF'00000000ull, 0xFFFE00},
    };
    for (const Case& c : cases) {
        RandomState r{c.from};
        double seed;
        std::memcpy(&seed, &c.seed_bits, sizeof seed);
        reseed_random(r, seed);
        EXPECT_EQ(r.value, c.want) << std::hex << c.seed_bits;
    }
}

TEST(Random, SequencesFromTheStartAndAfterReseeding) {
    struct Case {
        bool reseed_with_one;
        double results[3];
        uint32_t states[3];
    };
    const Case cases[] = {
        {false, {0.7055475115776062, 0.5334240198135376, 0.5795186161994934}, {11837123, 8949370, 9722709}},
        {true, {0.7648736834526062, 0.1054455041885376, 0.6134541630744934}, {12832451, 1769082, 10292053}},
    };
    for (const Case& c : cases) {
        RandomState r;
        EXPECT_EQ(r.value, 327680u);
        if (c.reseed_with_one) reseed_random(r, 1.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(double(next_random(r)), c.results[i]) << i;
            EXPECT_EQ(r.value, c.states[i]) << i;
        }
    }
    RandomState r;
    reseed_random(r, 0.0);
    EXPECT_EQ(next_random(r), 12820163.0f / 16777216.0f);
}

TEST(Random, ResultsCoverZeroToJustBelowOne) {
    // States whose successor is 8388608, 0 and 2^24 - 1, found by stepping the inverse map.
    uint32_t inv = 16598013u;
    for (int i = 0; i < 5; ++i) inv *= 2u - 16598013u * inv;
    auto before = [&](uint32_t s) { return ((s - 12820163u) * inv) & 0xFFFFFFu; };
    struct Case {
        uint32_t next_state;
        float want;
    };
    for (const Case& c : {Case{8388608, 0.5f}, Case{0, 0.0f}, Case{16777215, 1.0f - 1.0f / 16777216}}) {
        RandomState r{before(c.next_state)};
        EXPECT_EQ(next_random(r), c.want);
        EXPECT_EQ(r.value, c.next_state);
    }
    RandomState r;
    int out_of_range = 0, back_at_start = 0;
    for (int i = 0; i < 1 << 24; ++i) {
        const float v = next_random(r);
        if (!(v >= 0.0f && v < 1.0f) || r.value >> 24 != 0) ++out_of_range;
        if (r.value == 327680u) ++back_at_start;
    }
    EXPECT_EQ(out_of_range, 0);
    EXPECT_EQ(back_at_start, 1);  // the full period of 2^24 draws, the start state last
    EXPECT_EQ(r.value, 327680u);
}

// --- The key poll ---

struct PollCase {
    const char* name;
    std::vector<KeyEvent> queue;
    std::string want;
    size_t left;  // keys still waiting afterwards
};

const PollCase poll_cases[] = {
    {"empty", {}, "", 0},
    {"plus", {{'+', 13}}, "+", 0},
    {"letter_stays_lower_case", {{'l', 38}}, "l", 0},
    {"up", {{0, 72}}, std::string("\0H", 2), 0},
    {"ctrl_c", {{3, 46}}, "\x03", 0},
    {"enter", {{13, 28}}, "\r", 0},
    {"one_key_per_call", {{'+', 13}, {'-', 12}}, "+", 1},
    {"ctrl_break_alone", {{0, 0}}, "", 0},
    {"ctrl_break_then_x", {{0, 0}, {'x', 45}}, "x", 0},
    {"ctrl_break_twice_then_up", {{0, 0}, {0, 0}, {0, 72}}, std::string("\0H", 2), 0},
    {"alt_esc_discarded", {{0, 1}}, "", 0},
    {"alt_esc_ends_the_call", {{0, 1}, {'x', 45}}, "", 1},
    {"alt_backspace", {{0, 14}}, "", 0},
    {"alt_enter", {{0, 28}}, "", 0},
    {"ctrl_2", {{0, 3}}, std::string("\0\x03", 2), 0},
    {"f1", {{0, 59}}, std::string("\0;", 2), 0},
    {"f12_alt", {{0, 140}}, std::string("\0\x8c", 2), 0},
    {"scan_141", {{0, 141}}, "", 0},
    {"scan_255", {{0, 255}}, "", 0},
    {"enhanced_up", {{224, 72}}, std::string("\0H", 2), 0},
    {"enhanced_240_down", {{240, 80}}, std::string("\0P", 2), 0},
    {"enhanced_unknown_scan", {{224, 141}}, "", 0},
    {"224_scan_0", {{224, 0}, {'x', 45}}, "", 1},
    {"240_scan_0", {{240, 0}}, "", 0},
    {"253", {{253, 0}}, "", 0},
    {"cp437_a_umlaut", {{132, 0}}, "\x84", 0},
    {"255", {{255, 0}}, "\xff", 0},
};

class PollKey : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollKey, TranslatesOrDiscards) {
    const PollCase& c = GetParam();
    ScriptedPlatform sp;
    init_scripted(sp);
    sp.keys.assign(c.queue.begin(), c.queue.end());
    EXPECT_EQ(poll_key(sp.platform), c.want);
    EXPECT_EQ(sp.keys.size(), c.left);
}

INSTANTIATE_TEST_SUITE_P(PollKeyTable, PollKey, ::testing::ValuesIn(poll_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(PollKeyScanCodes, DeliveredExactlyThoseOfTheTable) {
    const int ranges[][2] = {{3, 3},   {15, 15}, {16, 25}, {30, 38}, {44, 50}, {59, 68},
                             {71, 73}, {75, 75}, {77, 77}, {79, 83}, {84, 140}};
    for (int scan = 1; scan < 256; ++scan) {  // scan 0 with code 0 is Ctrl+Break, in the table above
        bool listed = false;
        for (const auto& r : ranges) listed = listed || (scan >= r[0] && scan <= r[1]);
        ScriptedPlatform sp;
        init_scripted(sp);
        sp.keys = {KeyEvent{0, uint8_t(scan)}, KeyEvent{224, uint8_t(scan)}};
        const std::string want = listed ? std::string{char(0), char(scan)} : std::string();
        EXPECT_EQ(poll_key(sp.platform), want) << "code 0, scan " << scan;
        EXPECT_EQ(poll_key(sp.platform), want) << "code 224, scan " << scan;
        EXPECT_EQ(is_delivered_scan_code(uint8_t(scan)), listed) << scan;
    }
}

TEST(PollKeyRedirected, OneByteEachCallThenTheEnd) {
    ScriptedPlatform sp;
    init_scripted(sp);
    sp.platform.input_redirected = true;
    sp.input = std::string("a\0\xfe+\x84", 5);
    sp.keys = {KeyEvent{'z', 44}};  // the console queue is not looked at
    for (const std::string& want :
         {std::string("a"), std::string(1, '\0'), std::string("\xfe"), std::string("+"), std::string("\x84")})
        EXPECT_EQ(poll_key(sp.platform), want);
    EXPECT_THROW(poll_key(sp.platform), InputEnded);
    EXPECT_EQ(sp.keys.size(), 1u);
}

TEST(PollKeyUpperCase, OnlyAsciiLettersChange) {
    const std::string cases[][2] = {
        {"l", "L"},
        {"s", "S"},
        {"i", "I"},
        {"d", "D"},
        {"n", "N"},
        {"+", "+"},
        {"-", "-"},
        {"", ""},
        {"\x84", "\x84"},
        {"az{`@[", "AZ{`@["},
        {"\xe1\xff", "\xe1\xff"},
        {std::string("\0H", 2), std::string("\0H", 2)},
        {std::string("\0h", 2), std::string("\0H", 2)},  // a scan byte in 97..122 changes too
        {std::string("\0\x84", 2), std::string("\0\x84", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(to_upper(c[0]), c[1]) << c[0];
}

}  // namespace
