#pragma once
// iTerm2's inline images: a PNG of the frame buffer's rows in an OSC 1337 File= sequence,
// shown at the cursor at its own size in pixels, the cursor left where it was.
#include <string>

#include "gfx/screen.h"

// Rows y0..y1-1 as one inline image, appended to `out`; false when the PNG cannot be made.
bool append_iterm2_image(std::string& out, const ScreenState& screen, int y0, int y1);
