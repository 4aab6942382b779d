#pragma once
// iTerm2's inline images: a PNG of the frame buffer's rows in an OSC 1337 File= sequence,
// shown at the cursor at its own size in pixels, the cursor left where it was.
#include <string>

#include "gfx/screen.h"
#include "platform/module_abi.h"

// Rows y0..y1-1 as one inline image, appended to `out`, the PNG made by the host's writer;
// false when it cannot be made.
bool append_iterm2_image(std::string& out, const ScreenState& screen, int y0, int y1, const HostServices& host);
