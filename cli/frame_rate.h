#pragma once
// --fps: the frames per second drawn in the top right corner of what the display shows, in
// the program's own 8x16 text (white on black, on the text grid, so the terminal view shows
// it as characters), as a screensaver hack shows its frame rate. It sits in front of the
// display only: the frame buffer, the screenshot and the recording never have it, and a run
// without --fps passes every show through untouched.
#include <cstdint>
#include <memory>

#include "core/platform.h"
#include "core/rect.h"
#include "gfx/screen.h"

struct FrameRatePlatform {
    PlatformLayer layer;                 // in front of the display
    std::unique_ptr<ScreenState> shown;  // what the display is given: the frame buffer, the rate over it
    int64_t (*now_ns)() = nullptr;       // the clock (monotonic nanoseconds)
    int64_t since = -1;                  // when the frames now counted began
    long frames = 0;
    char text[16] = {};  // the rate drawn now; empty until a second has passed
    bool text_changed = false;
};

// The corner the rate is drawn in: ten text cells at the right end of the top row.
constexpr int frame_rate_cells = 10;
constexpr Rect frame_rate_corner{frame_width - 8 * frame_rate_cells, 0, frame_width - 1, 15};

// Puts the rate in front of `platform`; `now_ns` is the clock to count seconds by.
void show_frame_rate(FrameRatePlatform& rate, Platform& platform, int64_t (*now_ns)());
// The text for `frames_per_second`: one decimal below 100, whole above, at most ten cells.
void format_frame_rate(double frames_per_second, char (&text)[16]);
