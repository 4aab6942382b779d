// The window's Platform entries, and the module's entry points (platform/module_abi.h).
// Time, redirected input and the text screen are the console's; every entry also serves
// the window's events and presents a picture that is due.
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/console.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace {

WindowState& state(void* context) { return *static_cast<WindowState*>(context); }

void window_show(void* context, const ScreenState& screen, const Rect& changed) {
    WindowState& w = state(context);
    ++w.frames;
    w.screen = &screen;
    take_picture(w, screen, changed);
    present_if_due(w);
}

void window_wait(void* context, double seconds) {
    WindowState& w = state(context);
    if (!(seconds > 0.001)) seconds = 0.001;
    if (seconds > 1.0) seconds = 1.0;
    const uint64_t deadline = now_ticks() + uint64_t(seconds * double(w.ticks_per_second));
    for (;;) {
        present_if_due(w);
        const uint64_t now = now_ticks();
        if (now >= deadline) return;
        uint64_t until = deadline - now;
        if (w.picture_pending) until = std::min(until, w.last_present + w.present_interval - now);
        int ms = int(std::ceil(double(until) * 1000.0 / double(w.ticks_per_second)));
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, std::max(ms, 1))) {
            handle_event(w, e);
            handle_pending_events(w);
        }
    }
}

KeyResult window_take_key(void* context, KeyEvent* key) {
    WindowState& w = state(context);
    // Asking the X server for events costs more than a whole frame at delay 0: once a
    // millisecond is plenty for keys.
    const uint64_t now = now_ticks();
    if (now - w.last_pump >= w.ticks_per_second / 1000) {
        w.last_pump = now;
        handle_pending_events(w);
    }
    present_if_due(w);
    return take_queued_key(w.keys, *key) ? KeyResult::Key : KeyResult::None;
}

// Between two polls for a redirected byte: the window kept alive, and a close request read
// as Esc once.
int serve_while_reading(void* context, InputWait& wait) {
    WindowState& w = state(context);
    handle_pending_events(w);
    present_if_due(w);
    if (w.close_requested && !w.close_delivered) {
        w.close_delivered = true;
        return 27;
    }
    wait.fd = w.x_fd;
    wait.events = POLLIN;
    wait.timeout_ms = w.picture_pending ? 5 : 100;
    return -1;
}

int window_read_input_byte(void* context) {
    WindowState& w = state(context);
    return console_wait_input_byte(*w.base, &w, serve_while_reading);
}

}  // namespace

void fill_window_platform(WindowState& w, Platform& platform) {
    platform = Platform{};
    platform.context = &w;
    // A screensaver's window takes no keys at all, redirected ones neither: the daemon ends
    // the run, by a signal.
    platform.input_redirected = w.base->input_redirected && !w.foreign;
    platform.time_of_day = [](void* c) { return console_time_of_day(*state(c).base); };
    platform.wait = window_wait;
    platform.take_key = window_take_key;
    platform.read_input_byte = window_read_input_byte;
    platform.show = window_show;
    platform.console_write = [](void* c, std::string_view t) { console_write(*state(c).base, t); };
    platform.console_clear = [](void* c) { console_clear(*state(c).base); };
}

const char* korvell_window_module_version() { return KORVELL_VERSION; }

// Opening takes memory; when there is none, the run hears it as a window that could not be
// opened rather than as an exception from inside the module.
WindowState* korvell_open_window(const WindowOptions* options, ConsoleState* base, Platform* platform,
                                 std::string* error) {
    try {
        return open_window(*options, *base, *platform, *error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";  // short enough to need no allocation
        return nullptr;
    }
}

void korvell_close_window(WindowState* window) { close_window(window); }
