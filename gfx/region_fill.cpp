#include "gfx/region_fill.h"

void fill_region(ScreenState&, float, float, int16_t, int16_t) {}
void fill_region_with_capacity(ScreenState&, float, float, int16_t, int16_t, size_t) {}
