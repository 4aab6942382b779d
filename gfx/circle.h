#pragma once
#include <cstdint>

#include "gfx/screen.h"

// The whole circle around (cx, cy) at the screen's aspect; the graphics cursor ends at the centre.
void draw_circle(ScreenState& screen, float cx, float cy, float radius, int16_t colour = -1);
