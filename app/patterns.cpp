#include "app/patterns.h"

#include "app/display_cycle.h"

void paint_lines(Machine&) {}
void paint_squares(Machine&) {}
void paint_discs(Machine&) {}
void paint_triangles(Machine&) {}
