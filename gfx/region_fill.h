#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/screen.h"

// Paint the 4-connected area around (x, y) up to pixels of the border colour
// (border -1: the fill colour itself). The queue holds `queue_capacity` pending spans.
void fill_region(ScreenState& screen, float x, float y, int16_t colour = -1, int16_t border = -1);
void fill_region_with_capacity(ScreenState& screen, float x, float y, int16_t colour, int16_t border,
                               size_t queue_capacity);
