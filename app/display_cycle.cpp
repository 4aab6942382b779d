#include "app/display_cycle.h"

#include <cmath>

#include "app/closing_screen.h"
#include "app/patterns.h"
#include "app/status_and_keys.h"
#include "core/key_poll.h"
#include "text/screen_mode.h"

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
    take_dirty(m.screen.frame);
    m.platform->show(m.platform->context, m.screen, m.screen.frame.taken, run_hundredths(m.clock, *m.platform));
}

void start_display(Machine& m) {
    DisplayState& d = m.display;
    clear_screen(m.screen, m.text);
    set_screen_mode(m.screen, m.text, 12);
    reseed_random(m.random, double(machine_seconds(m)));
    if (m.seed_mix != 0) mix_into_seed(m.random, m.seed_mix);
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
    d.kind = PatternKind::Lines;
    pass_console_output(m.text, *m.platform);
}

namespace {

// A difference of two readings that crossed midnight comes out negative; a day puts it right.
float elapsed_since(float now, float start) {
    float e = now - start;
    if (e < 0) e = e + 86400.0f;
    return e;
}

void pause_begin(Machine& m, CycleStepper& s) {
    m.display.pause_start = double(machine_seconds(m));
    s.waited = 0;
    s.next = CycleStep::PauseReading;
}

// True when the pause is over.
bool pause_reading(Machine& m, CycleStepper& s) {
    const DisplayState& d = m.display;
    // Sleep until the clock can have passed the end of the pause; the test below decides.
    wait_for_clock(m.clock, *m.platform, double(d.delay) - s.waited + 0.005);
    s.waited = double(machine_seconds(m)) - d.pause_start;
    if (s.waited < 0) s.waited += 86400.0;
    return s.waited > double(d.delay);
}

void draw_frame(Machine& m) {
    DisplayState& d = m.display;

    // 1. Display timer.
    if (d.display_length < locked_display_length) {
        d.elapsed = elapsed_since(machine_seconds(m), d.display_start);
        if (d.elapsed >= d.display_length) {
            d.display_start = machine_seconds(m);
            d.elapsed = elapsed_since(machine_seconds(m), d.display_start);
            d.pos_x = d.home_x;
            d.pos_y = d.home_y;
            d.first_segment = true;
            d.kind = d.kind == PatternKind::Lines ? PatternKind::Discs : PatternKind(int(d.kind) + 1);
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
    case PatternKind::Discs: paint_discs(m); break;
    case PatternKind::Squares: paint_squares(m); break;
    case PatternKind::Triangles: paint_triangles(m); break;
    case PatternKind::Lines: paint_lines(m); break;
    }
    show_picture(m);
}

// 7. Key poll.
void poll_and_handle_key(Machine& m) {
    DisplayState& d = m.display;
    if (!m.start_keys.empty()) {
        d.key = m.start_keys.substr(0, 1);
        m.start_keys.erase(0, 1);
    } else {
        d.key = to_upper(poll_key(*m.platform));
    }
    if (!d.key.empty()) handle_key(m);
}

// One step of a frame, from Draw to KeyPoll; true when the frame is complete.
bool step_frame(Machine& m, CycleStepper& s) {
    switch (s.next) {
    case CycleStep::Draw:
        draw_frame(m);
        // 6. Pause.
        s.next = m.display.delay > 0 ? CycleStep::PauseBegin : CycleStep::KeyPoll;
        return false;
    case CycleStep::PauseBegin: pause_begin(m, s); return false;
    case CycleStep::PauseReading:
        if (pause_reading(m, s)) s.next = CycleStep::KeyPoll;
        return false;
    default:
        poll_and_handle_key(m);
        s.next = CycleStep::Draw;
        return true;
    }
}

}  // namespace

void run_frame(Machine& m) {
    CycleStepper s;
    s.next = CycleStep::Draw;
    while (!step_frame(m, s)) {}
}

double cycle_step_wait(const Machine& m, const CycleStepper& s) {
    if (s.next != CycleStep::PauseReading || m.clock.simulated) return 0;
    return double(m.display.delay) - s.waited + 0.005;
}

bool step_cycle(Machine& m, CycleStepper& s) {
    switch (s.next) {
    case CycleStep::Ended: return false;
    case CycleStep::Start:
        start_display(m);
        show_picture(m);
        s.next = CycleStep::Draw;
        return true;
    default: break;
    }
    if (!step_frame(m, s)) return true;
    ++m.frames_run;
    if (m.display.quit || (m.frame_limit > 0 && m.frames_run >= m.frame_limit)) {
        show_picture(m);
        s.next = CycleStep::Ended;
        return false;
    }
    return true;
}

void run_display(Machine& m) {
    CycleStepper s;
    while (step_cycle(m, s)) {}
}
