#pragma once
// The page's backend: the frame buffer drawn on the canvas through the palette, the keys
// typed at the page, the clock of the page's local time (read once per batch of steps), and
// the text screen kept for the page to show. The page calls in from its event loop; nothing
// here waits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/rect.h"

struct WebPlatformState {
    std::vector<KeyEvent> keys;  // typed and not yet taken, oldest first
    size_t keys_taken = 0;
    const ScreenState* screen = nullptr;  // the picture last shown
    Rect pending;                         // changed since the canvas was last drawn
    uint8_t drawn_palette[16][3] = {};    // the palette the canvas was drawn with
    bool drawn = false;                   // the canvas holds a picture at all
    bool picture_kept = false;            // the canvas keeps what it shows: the program has ended
    // The canvas's pixels, as the page uploads them. Unwritten until drawn; the first drawing
    // writes only the box around what is not black: touching fresh memory is much of what
    // the first picture waits for.
    std::unique_ptr<uint32_t[]> rgba;
    std::string console;  // the text screen, as printed since its last clear
    // The page's local time of day in hundredths, as last read; -1: the next reading asks the
    // page again. A call into JavaScript per reading cost a fifth of a fast frame's time.
    int clock_reading = -1;
};

void open_web_platform(WebPlatformState& web, Platform& platform);
void web_type_key(WebPlatformState& web, KeyEvent key);
// Time has passed (a new batch of steps, a sleep): the next clock reading asks the page.
// Until then every reading is the last one, so readings never go back.
inline void web_clock_moved(WebPlatformState& web) { web.clock_reading = -1; }
// Puts what changed since the last call on the canvas, if anything did. The canvas is black
// when the run begins (a new one, or cleared by the page before a new run).
void web_draw(WebPlatformState& web);
