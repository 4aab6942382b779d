#pragma once
// Sixel graphics: the frame buffer's exact pixels as images the terminal pastes where its
// cursor is, and the bands of a frame that carry what changed.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/screen.h"

// Rows y0..y1-1 and columns x0..x1-1 of the frame buffer as one sixel image in the
// screen's palette (the indices as they are), appended to `out`; false if libsixel fails.
bool encode_sixel(const ScreenState& screen, int x0, int y0, int x1, int y1, std::string& out);

// The parts of `now` that differ from `shown` (both frame buffers' pixels) within rows
// y0..y1, as sixel images the terminal can take: each starts on a cell boundary
// (cell_width x cell_height pixels), is a whole number of sixel rows (6 pixels) high, so
// that it paints nothing below itself, and ends at `visible_height` (a multiple of 6) at
// the latest; none overlaps another.
struct SixelBand {
    int x0, y0, x1, y1;  // x1, y1 exclusive
};
std::vector<SixelBand> changed_sixel_bands(const uint8_t* shown, const uint8_t* now, int y0, int y1, int cell_width,
                                           int cell_height, int visible_height);

// The sixel picture on the terminal.
struct SixelPicture {
    int visible_height = frame_height;  // how much of the picture fits above the last row
    int next_row = 0;                   // where a present cut short by its budget goes on
};
