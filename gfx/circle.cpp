#include "gfx/circle.h"

void draw_circle(ScreenState&, float, float, float, int16_t) {}
