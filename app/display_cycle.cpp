#include "app/display_cycle.h"

#include <cmath>

#include "app/closing_screen.h"
#include "app/patterns.h"
#include "app/status_and_keys.h"
#include "core/key_poll.h"
#include "text/screen_mode.h"

namespace {

// A difference of two readings that crossed midnight comes out negative; a day puts it right.
float elapsed_since(float now, float start) {
    float e = now - start;
    if (e < 0) e = e + 86400.0f;
    return e;
}

}  // namespace

std::unique_ptr<Machine> make_machine(Platform& platform) {
    auto m = std::make_unique<Machine>();
    complete_platform(platform);
    m->platform = &platform;
    init_screen(m->screen);
    init_text(m->text);
    m->turtle_commands_handle = add_variable(m->variables, &m->display.turtle_commands);
    return m;
}

void show_picture(Machine& m) {
    pass_console_output(m.text, *m.platform);
    m.platform->show(m.platform->context, m.screen, take_dirty(m.screen.frame));
}

void start_display(Machine& m) {
    DisplayState& d = m.display;
    clear_screen(m.screen, m.text);
    set_screen_mode(m.screen, m.text, 12);
    reseed_random(m.random, double(machine_seconds(m)));
    d.home_x = 250;
    d.home_y = 250;
    d.pos_x = d.home_x;
    d.pos_y = d.home_y;
    d.size = 24;
    d.step = d.size;
    d.half = std::floor(d.size / 2);
    d.third = std::floor(d.size / 3);
    d.display_length = 60;
    d.delay = 0.1f;
    d.display_start = machine_seconds(m);
    d.kind = Lines;
    pass_console_output(m.text, *m.platform);
}

void pause_frame(Machine& m) {
    DisplayState& d = m.display;
    d.pause_start = double(machine_seconds(m));
    double waited = 0;
    for (;;) {
        // Sleep until the clock can have passed the end of the pause; the test below decides.
        wait_for_clock(m.clock, *m.platform, double(d.delay) - waited + 0.005);
        waited = double(machine_seconds(m)) - d.pause_start;
        if (waited < 0) waited += 86400.0;
        if (waited > double(d.delay)) return;
    }
}

void run_frame(Machine& m) {
    DisplayState& d = m.display;

    // 1. Display timer.
    if (d.display_length < 125) {
        d.elapsed = elapsed_since(machine_seconds(m), d.display_start);
        if (d.elapsed >= d.display_length) {
            d.display_start = machine_seconds(m);
            d.elapsed = elapsed_since(machine_seconds(m), d.display_start);
            d.pos_x = d.home_x;
            d.pos_y = d.home_y;
            d.first_segment = true;
            d.kind = d.kind == Lines ? Discs : PatternKind(d.kind + 1);
            clear_screen(m.screen, m.text);
        }
        // 2. Countdown.
        show_countdown(m);
    }

    // 3. Colour step.
    if (d.colour >= 15) {
        d.colour = 1;
        expire_status(m);
    } else {
        d.colour = d.colour + 1;
    }

    // 4. Random step: two draws, x first; r < 0.5 adds the step.
    float r = next_random(m.random);
    d.pos_x = std::floor(r * 2) - 1 != 0 ? d.pos_x + d.step : d.pos_x - d.step;
    r = next_random(m.random);
    d.pos_y = std::floor(r * 2) - 1 != 0 ? d.pos_y + d.step : d.pos_y - d.step;

    // 5. Painter.
    switch (d.kind) {
    case Discs: paint_discs(m); break;
    case Squares: paint_squares(m); break;
    case Triangles: paint_triangles(m); break;
    case Lines: paint_lines(m); break;
    }
    show_picture(m);

    // 6. Pause.
    if (d.delay > 0) pause_frame(m);

    // 7. Key poll.
    d.key = to_upper(poll_key(*m.platform));
    if (!d.key.empty()) handle_key(m);
}

void run_display(Machine& m) {
    start_display(m);
    show_picture(m);
    for (;;) {
        run_frame(m);
        ++m.frames_run;
        if (m.display.quit) break;
        if (m.frame_limit > 0 && m.frames_run >= m.frame_limit) break;
    }
    show_picture(m);
}
