#pragma once
// The four painters; each draws one object per frame at the random walk's position.
struct Machine;

void paint_lines(Machine& m);
void paint_squares(Machine& m);
void paint_discs(Machine& m);
void paint_triangles(Machine& m);
