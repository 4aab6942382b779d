#include "app/patterns.h"

#include <cmath>

#include "app/display_cycle.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"
#include "gfx/turtle.h"
#include "text/number_format.h"

void paint_lines(Machine&) {}
void paint_squares(Machine&) {}
void paint_discs(Machine&) {}
void paint_triangles(Machine& m) {
    DisplayState& d = m.display;
    wrap_position(d);
    const auto colour = int16_t(std::nearbyint(d.colour));
    const float apex_y = d.pos_y - d.half;
    plot_point(m.screen, d.pos_x, apex_y, colour);
    // Two sides through the turtle, from a text the interpreter reads through a reference.
    d.turtle_commands = "C" + number_to_text(d.colour) + "f" + number_to_text(d.size) + "l" +
                        number_to_text(2.0f * d.size);
    run_turtle_commands(m.screen, m.variables, "X" + variable_reference(m.turtle_commands_handle, TextVariable));
    draw_line_to(m.screen, d.pos_x, apex_y, colour, -1);
    if (d.size >= 14) fill_region(m.screen, d.pos_x, d.pos_y + 2, colour, -1);
}
