#pragma once
// Points, lines and boxes: coordinate conversion, the clipped line raster and filled boxes.
#include <cstdint>

#include "gfx/screen.h"

enum class LineKind : int { LineSegment = 0, BoxOutline = 1, FilledBox = 2 };

// Round to nearest (ties to even), 16 bits, plus view_origin; moves the graphics cursor
// there and resets the turtle fractions to 128.
DevicePoint to_device_point(ScreenState& screen, float x, float y);

void plot_point(ScreenState& screen, float x, float y, int16_t colour = -1);
void draw_line_to(ScreenState& screen, float x, float y, int16_t colour = -1, int16_t style = -1);
void fill_box(ScreenState& screen, float x1, float y1, float x2, float y2, int16_t colour = -1);

// The system's line operation in full: an optional explicit start point (x, y; null: the
// graphics cursor), and the kind. The kind is the caller's number as given, not a LineKind:
// a number that is none of them is the service's own "Illegal function call" to report.
void line_operation(ScreenState& screen, const float* start_xy, float x2, float y2, int16_t colour, int kind,
                    int16_t style);

// Clip a-b to the clip window and draw what remains in drawing_colour with line_style.
// Changes neither the graphics cursor nor the colour.
void draw_segment(ScreenState& screen, DevicePoint a, DevicePoint b);
// false when nothing of the segment lies in the clip window.
bool clip_segment(const ScreenState& screen, DevicePoint& a, DevicePoint& b);
void raster_line(ScreenState& screen, DevicePoint a, DevicePoint b);
