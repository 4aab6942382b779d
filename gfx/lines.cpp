#include "gfx/lines.h"

DevicePoint to_device_point(ScreenState& s, float, float) { return s.graphics_cursor; }
void plot_point(ScreenState&, float, float, int16_t) {}
void draw_line_to(ScreenState&, float, float, int16_t, int16_t) {}
void fill_box(ScreenState&, float, float, float, float, int16_t) {}
void line_operation(ScreenState&, const float*, float, float, int16_t, int, int16_t) {}
void draw_segment(ScreenState&, DevicePoint, DevicePoint) {}
bool clip_segment(const ScreenState&, DevicePoint&, DevicePoint&) { return false; }
void raster_line(ScreenState&, DevicePoint, DevicePoint) {}
