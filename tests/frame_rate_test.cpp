// --fps: the rate drawn over what the display is given, in the program's font in the top
// right corner, sent as a changed part of its own; the frame buffer itself never has it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "app/machine.h"
#include "cli/frame_rate.h"
#include "tests/scripted_platform.h"
#include "text/font.h"

namespace {

int64_t test_now = 0;  // the rate's clock: each show moves it a tenth of a second on
int64_t test_clock() { return test_now; }

// A display that keeps its own picture from the changed parts alone, as the window does.
struct PartsDisplay {
    Platform platform;
    std::vector<uint8_t> picture = std::vector<uint8_t>(size_t(frame_width) * frame_height, 0);
    int shows = 0;
};

Platform parts_display(PartsDisplay& d) {
    Platform p;
    p.context = &d;
    p.show = [](void* c, const ScreenState& s, const ChangedParts& changed, int64_t) {
        auto& display = *static_cast<PartsDisplay*>(c);
        ++display.shows;
        test_now += 100000000;
        // The parts it is given, and nothing else.
        for (int i = 0; i < changed.count; ++i) {
            const Rect r = changed.part[i];
            for (int y = std::max(r.y0, 0); y <= std::min(r.y1, frame_height - 1); ++y)
                for (int x = std::max(r.x0, 0); x <= std::min(r.x1, frame_width - 1); ++x)
                    display.picture[size_t(y) * frame_width + x] = s.frame.pixels[y * frame_width + x];
        }
    };
    return p;
}

bool in_corner(int x, int y) {
    return x >= frame_rate_corner.x0 && x <= frame_rate_corner.x1 && y >= frame_rate_corner.y0 &&
           y <= frame_rate_corner.y1;
}

// Runs `frames` frames of the reproducible run; the machine's frame buffer at the end.
std::unique_ptr<Machine> run(PartsDisplay& display, bool fps, long frames, FrameRatePlatform& rate) {
    test_now = 0;
    Platform platform = parts_display(display);
    complete_platform(platform);
    if (fps) show_frame_rate(rate, platform, test_clock);
    display.platform = platform;
    auto m = make_machine(display.platform);
    m->clock.simulated = true;
    m->clock.hundredths = 12 * 360000;
    m->frame_limit = frames;
    run_display(*m);
    return m;
}

TEST(FrameRate, DrawnInTheCornerOfWhatIsShownNeverIntoTheFrameBuffer) {
    PartsDisplay plain, with_rate;
    FrameRatePlatform unused, rate;
    const auto m0 = run(plain, false, 35, unused);
    const auto m1 = run(with_rate, true, 35, rate);
    // The run itself is the same, frame buffer and all.
    EXPECT_EQ(std::memcmp(m0->screen.frame.pixels, m1->screen.frame.pixels, sizeof m0->screen.frame.pixels), 0);
    EXPECT_EQ(plain.shows, with_rate.shows);
    // Ten frames a second of the test's clock, right-aligned in the top row; the cells left of
    // it and everything outside the corner as the picture is.
    const char text[] = "10.0 fps";
    const int n = int(sizeof text - 1), left = frame_width - 8 * n;
    int differences = 0;
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const uint8_t got = with_rate.picture[size_t(y) * frame_width + x];
            uint8_t want = m0->screen.frame.pixels[y * frame_width + x];
            if (in_corner(x, y) && x >= left) {
                const unsigned char row = font_8x16[static_cast<unsigned char>(text[(x - left) / 8])][y];
                want = (row & (0x80 >> ((x - left) % 8))) ? 15 : 0;
            }
            differences += got != want;
        }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(std::string(rate.text), text);
}

TEST(FrameRate, TextFitsTheCorner) {
    const struct {
        double fps;
        const char* text;
    } cases[] = {{0, "0.0 fps"},     {9.44, "9.4 fps"},        {99.94, "99.9 fps"},
                 {99.96, "100 fps"}, {123456.7, "123457 fps"}, {5e12, "999999 fps"}};
    for (const auto& c : cases) {
        char text[16];
        format_frame_rate(c.fps, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_LE(std::strlen(text), size_t(frame_rate_cells));
    }
}

}  // namespace
