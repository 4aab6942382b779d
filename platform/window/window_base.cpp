#include "platform/window/window_base.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "gfx/screen.h"
#include "platform/display_platform.h"
#include "platform/stop_flag.h"
#include "platform/system.h"

namespace {

Rect clamped(const Rect& r) {
    return Rect{std::clamp(r.x0, 0, frame_width - 1), std::clamp(r.y0, 0, frame_height - 1),
                std::clamp(r.x1, 0, frame_width - 1), std::clamp(r.y1, 0, frame_height - 1)};
}

// `limit` below the ring's size keeps the last place for a close request's Esc.
void push_key(KeyQueue& q, KeyEvent key, size_t limit) {
    if (q.count >= limit || q.count >= q.room) return;
    q.ring[(q.first + q.count) % q.room] = key;
    ++q.count;
}

// A name taken in any form, a link to nothing too: the picture would not be saved under it.
bool name_taken(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void write_screenshot(const WindowBase& w) {
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "korvell-%Y%m%d-%H%M%S", &local);
    std::string stem = w.screenshot_dir.empty() ? std::string(name) : w.screenshot_dir + "/" + name;
    std::string path = stem + ".png";
    for (int n = 2; name_taken(path); ++n) path = stem + "-" + std::to_string(n) + ".png";
    char error[512];
    if (w.host.write_png(path.c_str(), w.screen, error, sizeof error))
        write_message("saved " + path);
    else
        write_message(error);
}

// --- The Platform entries ---

WindowBase& state(void* context) { return *static_cast<WindowBase*>(context); }

// The driver's calls go into its display library, where a frozen server can hold them: marked
// for the stop signal's watcher (platform/signals.h) through the host.
struct InDisplayLibrary {
    const HostServices& host;
    explicit InDisplayLibrary(const WindowBase& w) : host(w.host) { host.enter_display_library(); }
    ~InDisplayLibrary() { host.leave_display_library(); }
    InDisplayLibrary(const InDisplayLibrary&) = delete;
    InDisplayLibrary& operator=(const InDisplayLibrary&) = delete;
};

void handle_events(WindowBase& w) {
    InDisplayLibrary in_library(w);
    w.driver.handle_events(w.driver_state, w);
}

void wait_events(WindowBase& w, int ms) {
    InDisplayLibrary in_library(w);
    w.driver.wait_events(w.driver_state, w, ms);
}

void window_show(void* context, const ScreenState& screen, const ChangedParts& changed, int64_t) {
    WindowBase& w = state(context);
    ++w.frames;
    w.screen = &screen;
    take_picture(w, screen, changed);
    present_if_due(w);
}

void window_wait(void* context, double seconds) {
    WindowBase& w = state(context);
    if (!(seconds > 0.001)) seconds = 0.001;
    if (seconds > 1.0) seconds = 1.0;
    const int64_t deadline = monotonic_nanoseconds() + int64_t(seconds * 1e9);
    for (;;) {
        present_if_due(w);
        const int64_t now = monotonic_nanoseconds();
        // A stop signal cut the wait short: the run ends now, not at the end of the pause.
        if (now >= deadline || stop_signal_caught()) return;
        int64_t until = deadline - now;
        if (w.picture_pending) until = std::min(until, w.last_present + w.present_interval - now);
        const int ms = int((until + 999999) / 1000000);
        wait_events(w, std::max(ms, 1));
    }
}

KeyResult window_take_key(void* context, KeyEvent* key) {
    WindowBase& w = state(context);
    // Asking the display server for events costs more than a whole frame at delay 0: once a
    // millisecond is plenty for keys.
    const int64_t now = monotonic_nanoseconds();
    if (now - w.last_pump >= 1000000) {
        w.last_pump = now;
        handle_events(w);
    }
    present_if_due(w);
    return take_queued_key(w.keys, *key) ? KeyResult::Key : KeyResult::None;
}

// Between two polls for a redirected byte: the window kept alive, and a close request read
// as Esc once.
int serve_while_reading(void* context, InputWait* wait) {
    WindowBase& w = state(context);
    handle_events(w);
    present_if_due(w);
    if (w.close_requested && !w.close_delivered) {
        w.close_delivered = true;
        return 27;
    }
    wait->fd = w.x_fd;
    wait->events = POLLIN;
    wait->timeout_ms = w.picture_pending ? 5 : 100;
    return -1;
}

// The host of the window opened last, for end_window_run.
const HostServices* sudden_end_host = nullptr;

}  // namespace

void init_window_base(WindowBase& w, const DisplayRequest& request, const HostServices& host) {
    w.host = host;
    w.options = request.window;
    w.screenshot_dir = request.screenshot_dir ? request.screenshot_dir : "";
    sudden_end_host = &w.host;
    w.foreign = w.options.root || w.options.has_window_id;
    w.keys.room = key_queue_limit + 1;
    w.keys.ring = std::make_unique_for_overwrite<KeyEvent[]>(w.keys.room);
    w.stats = stats_wanted();
    w.started = w.stats_since = monotonic_seconds();
}

WindowSize initial_window_size(const WindowOptions& options, int usable_width, int usable_height) {
    const int width = frame_width + 2 * window_border, height = frame_height + 2 * window_border;
    const int scale =
        options.scale > 0 ? options.scale : std::max(1, std::min(usable_width / width, usable_height / height));
    return WindowSize{width * scale, height * scale};
}

void end_window_run(int status, const char* message) {
    if (sudden_end_host) sudden_end_host->end_run_suddenly(status, message);
    std::_Exit(status);  // the host's never returns
}

void set_refresh_rate(WindowBase& w, int refresh) {
    if (refresh <= 0 || refresh > 1000) refresh = 60;
    w.present_interval = 1000000000 / refresh;
}

// The part of the frame buffer that changed since the last present: it is converted and
// uploaded only when presented, so that frames between two presents cost nothing here.
void take_picture(WindowBase& w, const ScreenState& s, const ChangedParts& changed) {
    for (int i = 0; i < changed.count; ++i) {
        const Rect r = clamped(changed.part[i]);
        if (rect_empty(r)) continue;
        add_changed(w.changed, r);
        w.picture_pending = true;
    }
    if (!w.palette_known || std::memcmp(w.palette, s.palette, sizeof w.palette) != 0) {
        std::memcpy(w.palette, s.palette, sizeof w.palette);
        w.palette_known = true;
        mark_whole_picture(w);
        if (w.driver.palette_changed) w.driver.palette_changed(w.driver_state, w);
        w.picture_pending = true;
    }
}

void mark_whole_picture(WindowBase& w) { w.changed = ChangedParts(Rect{0, 0, frame_width - 1, frame_height - 1}); }

void present_now(WindowBase& w) {
    w.last_present = monotonic_nanoseconds();  // the refresh this present is for began now
    {
        InDisplayLibrary in_library(w);
        w.driver.present(w.driver_state, w);
    }
    w.picture_pending = false;
    ++w.presents;
    if (w.stats) report_stats(w, false);
}

void redraw_now(WindowBase& w) {
    w.redraw_all = true;
    present_now(w);
}

void present_if_due(WindowBase& w) {
    if (w.picture_pending && monotonic_nanoseconds() - w.last_present >= w.present_interval) present_now(w);
}

void report_stats(WindowBase& w, bool whole_run) {
    const double now = monotonic_seconds();
    const double seconds = now - (whole_run ? w.started : w.stats_since);
    if (!whole_run && seconds < 5.0) return;
    const long frames = whole_run ? w.frames : w.frames - w.stats_frames;
    const long presents = whole_run ? w.presents : w.presents - w.stats_presents;
    char text[200];
    std::snprintf(text, sizeof text, "%s %.1f s: %.1f frames/s, %.1f presents/s (%s)", whole_run ? "whole run" : "last",
                  seconds, double(frames) / seconds, double(presents) / seconds, w.driver.way(w.driver_state));
    write_message(text);
    w.stats_since = now;
    w.stats_frames = w.frames;
    w.stats_presents = w.presents;
}

void queue_key(WindowBase& w, KeyEvent key) { push_key(w.keys, key, key_queue_limit); }

bool take_queued_key(KeyQueue& q, KeyEvent& key) {
    if (q.count == 0) return false;
    key = q.ring[q.first];
    q.first = (q.first + 1) % q.room;
    --q.count;
    return true;
}

void request_close(WindowBase& w) {
    if (w.close_requested || w.foreign) return;
    w.close_requested = true;
    // Ends the program as any key that is no command does; it has the queue's last place.
    push_key(w.keys, KeyEvent{27, 1}, w.keys.room);
}

// A picture the run cannot save for lack of memory is said and the run goes on: the key
// is the user's, not the program's, and nothing may leave the module as an exception.
void save_screenshot(const WindowBase& w) {
    if (!w.screen) return;
    try {
        write_screenshot(w);
    } catch (const std::bad_alloc&) {
        write_message("out of memory for the screenshot");
    }
}

void close_window_display(WindowBase* w) {
    // A frozen display server holds the close in its library (its last round trip).
    const HostServices host = w->host;  // the close frees the record
    host.enter_display_library();
    w->driver.close(w->driver_state);
    host.leave_display_library();
}

void fill_window_platform(WindowBase& w, Platform& platform) {
    platform = console_display_platform<serve_while_reading>(
        &w, {.wait = window_wait, .take_key = window_take_key, .show = window_show});
    // A screensaver's window takes no keys at all, redirected ones neither: the daemon ends
    // the run, by a signal.
    platform.input_redirected = w.host.input_redirected && !w.foreign;
}
