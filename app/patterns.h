#pragma once
// The four painters; each draws one object per frame at the random walk's position.
struct Machine;
struct DisplayState;

void paint_lines(Machine& m);
void paint_squares(Machine& m);
void paint_discs(Machine& m);
void paint_triangles(Machine& m);

// A walk that leaves the picture comes back in at the far side, inside by the object's size
// (all but the lines).
void wrap_position(DisplayState& d);
