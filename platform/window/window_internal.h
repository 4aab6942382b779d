#pragma once
// The window module's state record and what its files share: window.cpp opens and closes,
// present.cpp puts the picture on the display, x11_picture.cpp draws it into an X window
// itself, events.cpp takes SDL's events and the keys, x11.cpp talks to the X server where
// SDL does not, entries.cpp is the Platform table and the module's entry points.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
// event can fail for memory. Left unwritten until keys come: a run that gets few touches
// few of its pages.
struct KeyQueue {
    std::unique_ptr<KeyEvent[]> ring;
    size_t room = 0;
    size_t first = 0, count = 0;
};

// How the picture reaches the display, chosen per video driver at opening.
enum class DrawPath {
    Renderer,  // a texture of the frame, scaled by SDL's renderer (a GPU; Wayland)
    XImage,    // scaled here and sent to the X window in bands (X11 without a GPU, foreign windows)
    Surface,   // scaled here into SDL's window surface (other video drivers)
};

// The parts of the frame not yet presented: the countdown, the status and the object
// apart, so that a present sends what changed rather than the box around all of them.
constexpr int pending_parts = 4;

struct XPicture;

struct WindowState {
    ConsoleState* base = nullptr;
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    DrawPath path = DrawPath::Renderer;
    XPicture* x_picture = nullptr;   // DrawPath::XImage
    SDL_Surface* surface = nullptr;  // DrawPath::Surface: the one the last present drew into
    int surface_w = 0, surface_h = 0;
    uint32_t surface_format = 0;  // the format `surface_colours` are for; 0: not mapped
    // The palette as pixel values of the surface or the X window; `surface_colours[16]` is black.
    uint32_t surface_colours[17] = {};
    uint32_t pixel_masks[3] = {};  // red, green and blue in those pixel values
    bool redraw_all = true;        // border included, as after an expose or a resize
    bool foreign = false;          // a window we draw into but do not own (--root, --window-id)
    bool fullscreen = false;
    int windowed_width = 0, windowed_height = 0;  // the size to come back to from full screen
    int x_fd = -1;                                // the X connection, to wait on together with standard input

    // The picture as the texture wants it (renderer only), and the part of the frame buffer
    // not yet presented.
    std::vector<uint32_t> argb;
    uint32_t colours[16] = {};
    uint8_t palette[16][3] = {};
    bool palette_known = false;
    Rect pending[pending_parts];
    int pending_count = 0;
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
// surface; false with the reason in `error`.
bool create_texture(WindowState& w, std::string& error);
// The part `d` of the picture lying at `pic` (whole factors replicate pixels; a picture
// shrunk to fit takes the nearest), as pixel values of `bytes` bytes from
// `w.surface_colours`, into `pixels` (the place of d's top left corner) with `pitch`.
void scale_into(const WindowState& w, const SDL_Rect& pic, const SDL_Rect& d, uint8_t* pixels, int pitch, int bytes);
// Where the picture goes in an output of ow x oh: a whole factor, centred on black.
SDL_Rect picture_rect(const WindowState& w, int ow, int oh);
// SDL's reason after `what`, when it gave one.
std::string sdl_failure(const char* what);
// KORVELL_STATS=1: frames and presents per second, every 5 s and for the whole run.
void report_stats(WindowState& w, bool whole_run);

// Stores one pixel value of `bytes` bytes.
inline void put_pixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
    case 4: std::memcpy(p, &v, 4); break;
    case 2: {
        const uint16_t v16 = uint16_t(v);
        std::memcpy(p, &v16, 2);
        break;
    }
    case 3:
        if (SDL_BYTEORDER == SDL_LIL_ENDIAN)
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        else
            p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
        break;
    default: *p = uint8_t(v); break;
    }
}

// A colour of 8-bit channels as the pixel value of the format with these red, green and
// blue masks.
uint32_t pack_pixel(const uint32_t masks[3], uint8_t r, uint8_t g, uint8_t b);

// shrink.cpp
// The part `d` of a picture at `pic` smaller than the frame buffer, each pixel the average of
// what it covers, as pixel values of `bytes` bytes with `masks` into `pixels` (the place of d's
// top left corner) with `pitch`.
void shrink_into(const WindowState& w, const SDL_Rect& pic, const SDL_Rect& d, uint8_t* pixels, int pitch, int bytes,
                 const uint32_t masks[3]);
// The same into the part `d` of an SDL surface.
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
// From what costs nothing to ask: a local X server with direct rendering and a GPU device
// this process may open. OpenGL itself is never loaded to find out (it stays mapped, tens
// of megabytes, for the whole run).
bool x_display_has_gpu(SDL_Window* window);

// x11_picture.cpp
// Ready to draw into the X window of `w.window`; false with the reason.
bool open_x_picture(WindowState& w, std::string& error);
void close_x_picture(WindowState& w);
// The pixel values of `w.palette` in the X window's visual, into `w.surface_colours`.
void map_x_colours(WindowState& w);
// The changed parts of the picture (all of it, border included, when `w.redraw_all`).
void present_x_picture(WindowState& w);

// entries.cpp
// Fills every entry of `platform` with the window's.
void fill_window_platform(WindowState& w, Platform& platform);
