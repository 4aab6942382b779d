#pragma once
// Circles: the outline of a whole circle, its radius rounded to whole pixels and traced by
// the midpoint rule, clipped to the view. The discs are two of these and a region fill, so
// the outline must close without gaps for the fill to stay inside it.
#include <cstdint>

#include "gfx/screen.h"

// The whole circle around (cx, cy) at the screen's aspect; the graphics cursor ends at the centre.
void draw_circle(ScreenState& screen, float cx, float cy, float radius, int16_t colour = -1);
