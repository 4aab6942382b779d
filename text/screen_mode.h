#pragma once
// The screen mode and the clear, which change both the graphics screen and the text layer
// on it: above both, so that the graphics layer never needs to know about text.
#include <optional>

#include "gfx/screen.h"
#include "text/text_output.h"

// set_screen_mode(mode): the mode argument is absent when std::nullopt.
void set_screen_mode(ScreenState& screen, TextState& text, std::optional<int> mode);
void clear_screen(ScreenState& screen, TextState& text);
