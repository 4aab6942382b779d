#include "app/patterns.h"

#include <cmath>
#include <string>

#include "app/machine.h"
#include "gfx/circle.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"
#include "gfx/turtle.h"
#include "text/number_format.h"

void wrap_position(DisplayState& d) {
    if (d.pos_x > frame_last_x - d.size) {
        d.pos_x = d.size;
    } else if (d.pos_x < d.size) {
        d.pos_x = frame_last_x - d.size;
    }
    if (d.pos_y > frame_last_y - d.size) {
        d.pos_y = d.size;
    } else if (d.pos_y < d.size) {
        d.pos_y = frame_last_y - d.size;
    }
}

void paint_lines(Machine& m) {
    DisplayState& d = m.display;
    // Undo a random step that left the screen; every Lines display starts inside it.
    if (d.pos_x > frame_last_x) {
        d.pos_x = d.pos_x - d.step;
    } else if (d.pos_x < 0) {
        d.pos_x = d.pos_x + d.step;
    }
    if (d.pos_y > frame_last_y) {
        d.pos_y = d.pos_y - d.step;
    } else if (d.pos_y < 0) {
        d.pos_y = d.pos_y + d.step;
    }
    if (d.first_segment) {
        // After a display change the cursor stands at the screen centre: move it unseen.
        draw_line_to(m.screen, d.pos_x, d.pos_y, 0, -1);
        d.first_segment = false;
    } else {
        draw_line_to(m.screen, d.pos_x, d.pos_y, int16_t(std::nearbyint(d.colour)), -1);
    }
}
void paint_squares(Machine& m) {
    DisplayState& d = m.display;
    wrap_position(d);
    fill_box(m.screen, d.pos_x - d.third, d.pos_y - d.third, d.pos_x + d.third, d.pos_y + d.third,
             int16_t(std::nearbyint(d.colour)));
}
void paint_discs(Machine& m) {
    DisplayState& d = m.display;
    wrap_position(d);
    const auto colour = int16_t(std::nearbyint(d.colour));
    // The black ring one pixel outside outlines the disc over whatever lay there.
    draw_circle(m.screen, d.pos_x, d.pos_y, d.size + 1.0f, 0);
    draw_disc(m.screen, m.fill_spans, d.pos_x, d.pos_y, d.size, colour);
}
void paint_triangles(Machine& m) {
    DisplayState& d = m.display;
    wrap_position(d);
    const auto colour = int16_t(std::nearbyint(d.colour));
    const float apex_y = d.pos_y - d.half;
    plot_point(m.screen, d.pos_x, apex_y, colour);
    // Two sides through the turtle, from a text the interpreter reads through a reference.
    std::string& commands = d.turtle_commands;
    commands.clear();
    commands += 'C';
    commands += number_to_text(d.colour);
    commands += 'f';
    commands += number_to_text(d.size);
    commands += 'l';
    commands += number_to_text(2.0f * d.size);
    std::string run_reference("X");
    run_reference += variable_reference(m.turtle_commands_handle, VariableType::Text);
    run_turtle_commands(m.screen, m.fill_spans, m.variables, run_reference);
    draw_line_to(m.screen, d.pos_x, apex_y, colour, -1);
    if (d.size >= 14) fill_region(m.screen, m.fill_spans, d.pos_x, d.pos_y + 2, colour, -1);
}
