// Ten thousand keys waiting at once, on redirected input and in the console queue: the cycle
// takes exactly one per frame, loses none and makes none up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

#include "app/display_cycle.h"
#include "tests/scripted_machine.h"

namespace {

constexpr int flood_size = 10000;

// What the commands do to size and delay, worked out on their own.
struct Expected {
    float size = 24;
    float delay = 0.1f;
    void apply(char key) {
        switch (key) {
        case '+': delay = std::max(delay - 0.05f, 0.0f); break;
        case '-': delay = std::min(delay + 0.05f, 1.0f); break;
        case 'I':
            if (size < 100) size += 1;
            break;
        case 'D':
            if (size > 1) size -= 1;
            break;
        default: break;
        }
    }
};

// A reproducible flood of "+", "-", "I", "i", "D", "d", weighted towards growth so that
// both size limits are met on the way.
std::string flood_keys() {
    std::mt19937 random(20261222);
    const char keys[] = {'+', '-', '-', 'I', 'i', 'I', 'D', 'd'};
    std::string out;
    for (int i = 0; i < flood_size; ++i) out += keys[random() % sizeof keys];
    // Down to size 1 and up to 100 on the way.
    out.replace(100, 40, std::string(40, 'D'));
    out.replace(5000, 120, std::string(120, 'I'));
    return out;
}

struct FloodRun : ScriptedMachine {
    FloodRun() { simulate_clock(); }
};

void expect_flood_taken(const Machine& m, const std::string& keys) {
    Expected want;
    bool met_lower = false, met_upper = false;
    for (char k : keys) {
        want.apply(char(std::toupper(static_cast<unsigned char>(k))));
        met_lower |= want.size == 1;
        met_upper |= want.size == 100;
    }
    ASSERT_TRUE(met_lower && met_upper);      // the flood tries both limits
    EXPECT_EQ(m.frames_run, flood_size + 1);  // one key per frame, then the ending key
    EXPECT_TRUE(m.display.quit);
    EXPECT_EQ(m.display.size, want.size);
    EXPECT_EQ(m.display.step, want.size);
    EXPECT_EQ(m.display.half, std::floor(want.size / 2));
    EXPECT_EQ(m.display.third, std::floor(want.size / 3));
    EXPECT_EQ(m.display.delay, want.delay);
}

TEST(KeyFlood, RedirectedInputTakesOneBytePerFrame) {
    FloodRun r;
    const std::string keys = flood_keys();
    r.sp.redirected = true;
    r.sp.platform.input_redirected = true;
    r.sp.input = keys + "x" + "II";  // what follows the ending key is never read
    run_display(*r.m);
    expect_flood_taken(*r.m, keys);
    EXPECT_EQ(r.sp.input_pos, keys.size() + 1);
}

TEST(KeyFlood, ConsoleQueueTakesOneKeyPerFrameAndSkipsCtrlBreakWithinIt) {
    FloodRun r;
    const std::string keys = flood_keys();
    std::mt19937 random(7);
    int breaks = 0;
    for (char k : keys) {
        // Ctrl+Break between keys is passed over within the same poll: it costs no frame.
        if (random() % 10 == 0) {
            r.sp.keys.push_back(KeyEvent{0, 0});
            ++breaks;
        }
        r.sp.keys.push_back(KeyEvent{static_cast<uint8_t>(k), 0});
    }
    r.sp.keys.push_back(KeyEvent{27, 1});  // Esc ends
    r.sp.keys.push_back(KeyEvent{'I', 0x17});
    ASSERT_GT(breaks, 500);
    run_display(*r.m);
    expect_flood_taken(*r.m, keys);
    ASSERT_EQ(r.sp.keys.size(), 1u);  // the key after Esc is still waiting
}

}  // namespace
