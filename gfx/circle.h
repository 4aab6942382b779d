#pragma once
// Circles: the outline of a whole circle, its radius rounded to whole pixels and traced by
// the midpoint rule, clipped to the view. The discs are two of these and a region fill, so
// the outline must close without gaps for the fill to stay inside it.
#include <cstdint>

#include "gfx/screen.h"

struct FillSpans;

// The whole circle around (cx, cy) at the screen's aspect; the graphics cursor ends at the centre.
void draw_circle(ScreenState& screen, float cx, float cy, float radius, int16_t colour = -1);

// The circle and its inside: exactly what draw_circle and then fill_region from the centre in
// the same colour (its border that colour) leave, failures included. A circle that lies
// wholly in the view with nothing of its colour inside it is painted row by row, each row
// from the outline's left end to its right end, instead of through the fill's queue.
void draw_disc(ScreenState& screen, FillSpans& spans, float cx, float cy, float radius, int16_t colour);
