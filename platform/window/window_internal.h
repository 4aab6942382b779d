#pragma once
// The window module's state record and what its files share: window.cpp opens and closes,
// present.cpp puts the picture on the display, events.cpp takes SDL's events and the keys,
// x11.cpp talks to the X server where SDL does not, entries.cpp is the Platform table and
// the module's entry points.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/rect.h"
#include "platform/module_abi.h"
#include "platform/window/keys.h"

struct ConsoleState;
struct ScreenState;

constexpr int window_border = 8;  // black around the picture in a window of our own, in picture pixels
// Typed keys wait until the frames take them, one per frame: room for floods of ten
// thousand and more (SDL's own queue holds about twenty thousand), yet bounded.
constexpr size_t key_queue_limit = 65536;

// The keys not yet taken, oldest first. Its room is taken once at opening, with one place
// more than the limit for the Esc of a close request: queueing a key never allocates, so no
// event can fail for memory.
struct KeyQueue {
    std::vector<KeyEvent> ring;
    size_t first = 0, count = 0;
};

struct WindowState {
    ConsoleState* base = nullptr;
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Without a GPU there is no renderer: the picture is scaled into the window's own surface
    // here and only the changed part is sent to the display.
    bool use_surface = false;
    SDL_Surface* surface = nullptr;  // the one the last present drew into
    int surface_w = 0, surface_h = 0;
    uint32_t surface_format = 0;  // the format `surface_colours` are for; 0: not mapped
    uint32_t surface_colours[16] = {};
    uint32_t surface_black = 0;
    bool redraw_all = true;  // border included, as after an expose or a resize
    bool foreign = false;    // a window we draw into but do not own (--root, --window-id)
    bool fullscreen = false;
    int windowed_width = 0, windowed_height = 0;  // the size to come back to from full screen
    int x_fd = -1;                                // the X connection, to wait on together with standard input

    // The picture as the texture wants it (renderer only), and the part of the frame buffer
    // not yet presented.
    std::vector<uint32_t> argb;
    uint32_t colours[16] = {};
    uint8_t palette[16][3] = {};
    bool palette_known = false;
    Rect upload;
    bool picture_pending = false;         // newer than what the display shows
    const ScreenState* screen = nullptr;  // the last picture shown, for redraws and PrtSc

    // Presents are paced by the clock to the display's refresh, never by waiting for it;
    // in SDL's performance counter ticks, which decide when the next present is due.
    uint64_t ticks_per_second = 1;
    uint64_t present_interval = 1;
    uint64_t last_present = 0;
    uint64_t last_pump = 0;

    KeyQueue keys;
    KeyTranslator translator;
    bool close_requested = false;
    bool close_delivered = false;  // as Esc from read_input_byte

    bool stats = false;
    double started = 0, stats_since = 0;  // monotonic seconds
    long frames = 0, presents = 0, stats_frames = 0, stats_presents = 0;
};

inline uint64_t now_ticks() { return SDL_GetPerformanceCounter(); }

// window.cpp
// The screen the window is on, for full screen.
SDL_Rect display_bounds(const WindowState& w);

// present.cpp
void update_present_interval(WindowState& w);
// Remembers what changed in `s` (within `changed`) for the next present.
void take_picture(WindowState& w, const ScreenState& s, const Rect& changed);
void present_now(WindowState& w);
// Expose, resize, full screen: the whole window, border included.
void redraw_now(WindowState& w);
void present_if_due(WindowState& w);
// A texture for the renderer (again, after a device reset), or a check that the window has a
// surface; false with the reason in SDL_GetError().
bool create_texture(WindowState& w);
// KORVELL_STATS=1: frames and presents per second, every 5 s and for the whole run.
void report_stats(WindowState& w, bool whole_run);

// shrink.cpp
// The part `d` of the surface, of a picture at `pic` smaller than the frame buffer: each pixel
// the average of what it covers.
void shrink_into_surface(const WindowState& w, SDL_Surface* surface, const SDL_Rect& pic, const SDL_Rect& d);
// The pixels of the picture at `pic` that show any of the frame buffer's rectangle `r`.
SDL_Rect picture_part(const SDL_Rect& pic, const Rect& r);

// events.cpp
void handle_event(WindowState& w, const SDL_Event& e);
void handle_pending_events(WindowState& w);
bool take_queued_key(KeyQueue& q, KeyEvent& key);

// x11.cpp
// Leaves at once when the X server goes away, instead of Xlib's exit().
void watch_x_connection();
// A foreign window may be gone by the time we let go of it (its owner ended first, as one
// key can end both): what SDL asks of it then fails, and Xlib's default answer to that is
// exit(1) after the run ended well. Nothing is left to do with the window, so its errors go.
void ignore_x_errors_at_close();
// The X window to draw into for --root and --window-id; 0 with a message when there is none.
unsigned long foreign_window_id(const WindowOptions& o, std::string& error);
void select_foreign_input(WindowState& w);
int x_connection_fd(SDL_Window* window);
bool renders_on_the_cpu(SDL_Renderer* renderer);

// entries.cpp
// Fills every entry of `platform` with the window's.
void fill_window_platform(WindowState& w, Platform& platform);
