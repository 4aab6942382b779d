#pragma once
// What every window keeps, whichever library puts it on the display: the console it wraps,
// the keys typed and not yet taken, the parts of the picture not yet presented, the pacing of
// presents, and the Platform entries on all of it. A driver (sdl/ or x11/, each its own
// module) fills a WindowDriver table with what only it can do; nothing here includes a
// display library.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/platform.h"
#include "core/rect.h"
#include "platform/module_abi.h"

struct ScreenState;
struct WindowBase;

constexpr int window_border = 8;  // black around the picture in a window of our own, in picture pixels
// What a window of our own asks of the window manager: its shape, the picture's with the
// border (656:496), and at least half its size at scale 1, where the countdown's digits are
// still 4 pixels wide. Smaller or of another shape, it shows the whole picture shrunk.
constexpr int window_aspect_width = 656, window_aspect_height = 496;
constexpr int window_min_width = 328, window_min_height = 248;
// Typed keys wait until the frames take them, one per frame: room for floods of ten
// thousand and more (SDL's own queue holds about twenty thousand), yet bounded.
constexpr size_t key_queue_limit = 65536;

// The keys not yet taken, oldest first. Its room is taken once at opening, with one place
// more than the limit for the Esc of a close request: queueing a key never allocates, so no
// event can fail for memory. Left unwritten until keys come: a run that gets few touches
// few of its pages.
struct KeyQueue {
    std::unique_ptr<KeyEvent[]> ring;
    size_t room = 0;
    size_t first = 0, count = 0;
};

// What only the driver can do, each entry given the driver's own record.
struct WindowDriver {
    // Puts the changed parts of `base.screen` on the display (the whole window, border
    // included, when `base.redraw_all`), then clears them and `redraw_all`.
    void (*present)(void* driver, WindowBase& base) = nullptr;
    // Handles every event that is waiting; never blocks.
    void (*handle_events)(void* driver, WindowBase& base) = nullptr;
    // Waits at most `ms` milliseconds for events and handles those that came.
    void (*wait_events)(void* driver, WindowBase& base, int ms) = nullptr;
    // The palette changed: the driver's pixel values for it, if it keeps any.
    void (*palette_changed)(void* driver, WindowBase& base) = nullptr;
    // How the picture reaches the display, for KORVELL_STATS.
    const char* (*way)(void* driver) = nullptr;
    // Closes the window and frees the driver's record (the base with it).
    void (*close)(void* driver) = nullptr;
};

struct WindowBase {
    HostServices host;  // the program's console, and what else the window needs of it
    WindowOptions options;
    std::string screenshot_dir;  // the request's, the window's own copy
    bool foreign = false;        // a window we draw into but do not own (--root, --window-id)
    bool fullscreen = false;
    int windowed_width = 0, windowed_height = 0;  // the size to come back to from full screen
    // Device pixels to a unit of the window's size: 2 on a HiDPI output of scale 2, where
    // --scale N is 2N of the output's own pixels.
    int pixel_ratio = 1;
    int x_fd = -1;  // the display connection, to wait on together with standard input

    WindowDriver driver;
    void* driver_state = nullptr;

    // The picture: the last one shown (for redraws and PrtSc), its palette, and the part
    // of it not yet presented.
    const ScreenState* screen = nullptr;
    uint8_t palette[16][3] = {};
    bool palette_known = false;
    // The parts not yet presented, the countdown, the status and the object apart, so that a
    // present sends what changed rather than the box around all of them.
    ChangedParts changed;
    bool picture_pending = false;  // newer than what the display shows
    bool redraw_all = true;        // border included, as after an expose or a resize

    // Presents are paced by the clock to the display's refresh, never by waiting for it; in
    // nanoseconds of the monotonic clock.
    int64_t present_interval = 1000000000 / 60;
    int64_t last_present = 0;
    int64_t last_pump = 0;

    KeyQueue keys;
    bool close_requested = false;
    bool close_delivered = false;  // as Esc from read_input_byte

    bool stats = false;
    double started = 0, stats_since = 0;  // monotonic seconds
    long frames = 0, presents = 0, stats_frames = 0, stats_presents = 0;
};

// The record's room for keys and its clocks; done first at opening.
void init_window_base(WindowBase& w, const DisplayRequest& request, const HostServices& host);
// The size of a window of our own: the picture and its border at --scale, else at the
// largest whole factor that fits `usable` (0 by 0 when the display does not say: 1).
struct WindowSize {
    int width, height;
};
WindowSize initial_window_size(const WindowOptions& options, int usable_width, int usable_height);
// A display that cannot go on, found inside its library's error handler, which has no
// context to be handed: the run ends through the host of the window opened last.
[[noreturn]] void end_window_run(int status, const char* message);
// `refresh` presents a second; 0 or absurd: 60.
void set_refresh_rate(WindowBase& w, int refresh);

// Remembers what changed in `s` (within `changed`) for the next present.
void take_picture(WindowBase& w, const ScreenState& s, const ChangedParts& changed);
void mark_whole_picture(WindowBase& w);
void present_now(WindowBase& w);
// Expose, resize, full screen: the whole window, border included.
void redraw_now(WindowBase& w);
void present_if_due(WindowBase& w);
// KORVELL_STATS=1: frames and presents per second, every 5 s and for the whole run.
void report_stats(WindowBase& w, bool whole_run);

// A typed key into the queue (dropped past the limit).
void queue_key(WindowBase& w, KeyEvent key);
bool take_queued_key(KeyQueue& q, KeyEvent& key);
// The close button, or the display server asking the window to go: ends the program as any
// key that is no command does.
void request_close(WindowBase& w);
// PrtSc: the frame buffer as a PNG file beside the others; said on standard error.
void save_screenshot(const WindowBase& w);

// The driver of `base`: its record, and its table with `close` (which frees the record, the
// base with it) as the table's close, given the record as its own type.
template <auto close, class Driver>
void set_window_driver(WindowBase& base, Driver* driver, WindowDriver entries) {
    base.driver_state = driver;
    entries.close = [](void* d) { close(static_cast<Driver*>(d)); };
    base.driver = entries;
}

// A window module's open and close, for KORVELL_DISPLAY_MODULE (platform/display_module.h):
// `open_window` is the driver's, returning its record (with `base`) or nullptr.
template <auto open_window>
void* open_window_display(const DisplayRequest& request, const HostServices& host, Platform& platform,
                          std::string& error, bool& declined) {
    auto* window = open_window(request, host, platform, error, declined);
    return window ? &window->base : nullptr;
}
void close_window_display(WindowBase* window);

// Fills every entry of `platform` with the window's: time, redirected input and the text
// screen are the console's; every entry also serves the window's events and presents a
// picture that is due.
void fill_window_platform(WindowBase& w, Platform& platform);
