// A layer in front of a platform, and the stop condition: what a layer leaves alone reaches
// the backend as it was, and a stop ends pauses and key polls on the core's side.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/failure.h"
#include "core/key_poll.h"
#include "gfx/screen.h"
#include "tests/scripted_platform.h"

namespace {

struct CountingLayer {
    PlatformLayer layer;
    int shows = 0;
};

TEST(PlatformLayer, ForwardsWhatItLeavesAlone) {
    ScriptedPlatform sp;
    init_scripted(sp);
    sp.platform.input_redirected = true;
    sp.input = "a";
    CountingLayer counting;
    Platform own;
    own.show = [](void* c, const ScreenState& screen, const ChangedParts& changed, int64_t hundredths) {
        PlatformLayer& layer = layer_of(c);
        ++static_cast<CountingLayer*>(layer.owner)->shows;
        layer.inner.show(layer.inner.context, screen, changed, hundredths);
    };
    const Platform p = layered(counting.layer, sp.platform, own, &counting);

    auto screen = std::make_unique<ScreenState>();
    p.show(p.context, *screen, Rect{}, 4321);
    EXPECT_EQ(counting.shows, 1);
    EXPECT_EQ(sp.shows, 1);
    EXPECT_EQ(sp.shown_at, 4321);
    // Every other entry, and the flags, as the backend has them.
    EXPECT_TRUE(p.input_redirected);
    EXPECT_EQ(p.read_input_byte(p.context), 'a');
    sp.keys.push_back(KeyEvent{'k', 37});
    KeyEvent key{};
    EXPECT_EQ(p.take_key(p.context, &key), KeyResult::Key);
    EXPECT_EQ(key.character, 'k');
    p.wait(p.context, 0.01);
    EXPECT_EQ(sp.waits, 1);
    p.console_write(p.context, "hi", 2);
    p.console_clear(p.context);
    EXPECT_EQ(sp.console, "hi");
    EXPECT_EQ(sp.console_clears, 1);
    p.leave_picture(p.context);
    EXPECT_EQ(sp.pictures_left, 1);
    const TimeOfDay t = p.time_of_day(p.context);
    EXPECT_EQ(t.hours, 12);
}

int stop_asked = 0;

TEST(StopRequested, EndsPausesAndKeyPollsWithoutAskingTheBackend) {
    ScriptedPlatform sp;
    init_scripted(sp);
    Platform& p = sp.platform;
    p.stop_requested = [] { return stop_asked; };
    ClockState clock;
    sp.keys.push_back(KeyEvent{'k', 37});

    stop_asked = 0;
    wait_for_clock(clock, p, 0.01);
    EXPECT_EQ(sp.waits, 1);
    stop_asked = 15;
    EXPECT_THROW(wait_for_clock(clock, p, 0.01), InputEnded);
    EXPECT_THROW(poll_key(p), InputEnded);
    EXPECT_EQ(sp.waits, 1);
    EXPECT_EQ(sp.keys.size(), 1u);  // the key stays unread
    p.input_redirected = true;
    sp.input = "a";
    EXPECT_THROW(poll_key(p), InputEnded);
    EXPECT_EQ(sp.input_pos, 0u);
    // The simulated clock never pauses: its steps go on, and the key poll ends the run.
    clock.simulated = true;
    EXPECT_NO_THROW(wait_for_clock(clock, p, 0.01));
    stop_asked = 0;
}

}  // namespace
