// The program on a web page: the options from the page's address, the cycle taken a step at
// a time from the page's event loop, the closing text and the status left for the page.
#include <emscripten.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/closing_screen.h"
#include "app/display_cycle.h"
#include "app/machine.h"
#include "cli/options.h"
#include "core/exit_status.h"
#include "core/failure.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_platform.h"

namespace {

// The options a page can have: the run and its settings. The rest belong to a terminal, a
// window or files.
bool page_option(const std::string& arg) {
    for (const char* name : {"--start-time", "--seed-time", "--frames", "--pause", "--display-length", "--size"}) {
        const std::string n = name;
        if (arg == n || arg.rfind(n + "=", 0) == 0) return true;
    }
    return false;
}

}  // namespace

struct PageRun {
    std::vector<std::string> args{"korvell"};
    WebPlatformState web;
    Platform platform;
    std::unique_ptr<Machine> machine;
    CycleStepper stepper;
    int status = -1;  // -1 while the cycle runs
};

namespace {

void end_run(PageRun& run, int status, const std::string& message) {
    run.status = status;
    if (!message.empty()) run.web.console = "korvell: " + escaped_message_text(message) + "\n";
}

// Steps until the cycle ends, the budget is spent or the pause wants real time to pass.
// `slept`: the page has let the time pass that the next step asked for.
double run_steps(PageRun& run, double budget_ms, bool slept) {
    Machine& m = *run.machine;
    const double deadline = emscripten_get_now() + budget_ms;
    // The page's clocks are read once per batch of steps (the time of day when a step first
    // asks for it); a batch grows while it stays well within the budget, so that at delay 0
    // the clocks cost next to nothing. A pause's wait ends the batch: the reading after the
    // sleep is a new one.
    long batch = 16;
    for (;;) {
        web_clock_moved(run.web);
        for (long i = 0; i < batch; ++i) {
            const double wait = slept ? 0 : cycle_step_wait(m, run.stepper);
            if (wait > 0) return wait * 1000.0;
            slept = false;
            if (!step_cycle(m, run.stepper)) {
                // The last picture stays on the canvas (leave_picture); the closing text goes
                // to the page.
                show_closing_screen(m);
                end_run(run, ExitNormal, "");
                return -1;
            }
        }
        const double left = deadline - emscripten_get_now();
        if (left <= 0) return 0;
        if (left > budget_ms / 2 && batch < (1L << 20)) batch *= 2;
    }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE PageRun* korvell_open() { return new PageRun; }
EMSCRIPTEN_KEEPALIVE void korvell_close(PageRun* run) { delete run; }
// `length` bytes: a parameter may hold a NUL (%00), which must be refused, not cut at.
EMSCRIPTEN_KEEPALIVE void korvell_add_arg(PageRun* run, const char* arg, int length) {
    run->args.emplace_back(arg, size_t(length));
}

// Reads the options and starts the cycle; the status at once (2) for bad options, else -1.
EMSCRIPTEN_KEEPALIVE int korvell_begin(PageRun* run) {
    Options o;
    std::string error;
    for (size_t i = 1; i < run->args.size() && error.empty(); ++i)
        if (!page_option(run->args[i])) error = "unknown option '" + run->args[i] + "'";
    OutputChecks no_outputs;  // the page's options name no file
    if (!error.empty() || !read_options(run->args, o, no_outputs, error)) {
        end_run(*run, ExitBadOptions, error);
        return run->status;
    }
    open_web_platform(run->web, run->platform);
    run->machine = make_machine(run->platform);
    configure_machine(*run->machine, run_settings(o));
    return -1;
}

// Runs for up to `budget_ms` and draws the canvas; `slept`: the page has let pass the time the
// last call asked for. Returns how many milliseconds the page
// should let pass before the next call (0: at once), or -1 when the program has ended.
EMSCRIPTEN_KEEPALIVE double korvell_run(PageRun* run, double budget_ms, int slept) {
    if (run->status >= 0) return -1;
    double next = -1;
    try {
        next = run_steps(*run, budget_ms, slept != 0);
    } catch (const ServiceFailure& f) {
        char text[256];
        failure_text(f, text, sizeof text);
        end_run(*run, ExitServiceFailure, text);
    } catch (const std::bad_alloc&) {
        char text[256];
        failure_text(ServiceFailure{OutOfMemory, failure_message(OutOfMemory)}, text, sizeof text);
        end_run(*run, ExitServiceFailure, text);
    }
    web_draw(run->web);
    return next;
}

// A keydown; bit 0 of the result: the program took it (the page keeps it from the browser),
// bit 1: toggle full screen.
EMSCRIPTEN_KEEPALIVE int korvell_key(PageRun* run, const char* key, const char* code, unsigned modifiers) {
    const WebKeyResult r = translate_web_key(key, code, modifiers);
    if (r.action == WebKeyAction::ToggleFullscreen) return 3;
    if (!r.deliver) return 0;
    if (run->status < 0 && run->machine) web_type_key(run->web, r.key);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int korvell_status(PageRun* run) { return run->status; }
EMSCRIPTEN_KEEPALIVE const char* korvell_console(PageRun* run) { return run->web.console.c_str(); }
EMSCRIPTEN_KEEPALIVE double korvell_frames_of(PageRun* run) {
    return run->machine ? double(run->machine->frames_run) : 0.0;
}

// What a link to this run needs: 0 the time of day it started at in hundredths (-1 before
// the first reading), 1 whether that clock is the simulated one, then the keys' settings:
// 2 the pause in thousandths of a second, 3 the display length in seconds, 4 the size.
EMSCRIPTEN_KEEPALIVE int korvell_run_fact(PageRun* run, int which) {
    if (!run->machine) return -1;
    const Machine& m = *run->machine;
    switch (which) {
    case 0: return m.clock.started ? m.clock.first : -1;
    case 1: return m.clock.simulated ? 1 : 0;
    case 2: return int(std::lround(double(m.display.delay) * 1000));
    case 3: return int(std::lround(m.display.display_length));
    case 4: return int(std::lround(m.display.size));
    default: return -1;
    }
}

}  // extern "C"
