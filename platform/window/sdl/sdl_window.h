#pragma once
// The SDL2 window (korvell-sdl.so): the window on Wayland, on X11 with a GPU, and under
// any other video driver SDL has. Its files: window.cpp opens and closes (and names the
// module's entry points), present.cpp puts the picture on the display, events.cpp takes
// SDL's events, keys.cpp turns SDL's keys into the window's, x11.cpp talks to the X server
// where SDL does not, hints.cpp tells the window manager the window's icon and sizes.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_stroke.h"
#include "platform/window/picture.h"
#include "platform/window/window_base.h"

// How the picture reaches the display, chosen per video driver at opening.
enum class DrawPath {
    Renderer,  // a texture of the frame, scaled by SDL's renderer (a GPU; Wayland)
    Surface,   // scaled here into SDL's window surface (other video drivers, or no renderer)
};

// A key press gives SDL_KEYDOWN and, for a character key, SDL_TEXTINPUT as well.
struct KeyTranslator {
    bool drop_next_text = false;  // the last press was decided by its keydown
};

struct SdlWindow {
    WindowBase base;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    DrawPath path = DrawPath::Renderer;
    std::string way = "window surface";  // how the picture reaches the display, for KORVELL_STATS

    // Surface: the one the last present drew into, and the palette in its format.
    SDL_Surface* surface = nullptr;
    int surface_w = 0, surface_h = 0;
    uint32_t surface_format = 0;  // the format `pixels` are for; 0: not mapped
    PixelFormat pixels;

    // Renderer: the picture as the texture wants it.
    std::vector<uint32_t> argb;
    uint32_t colours[16] = {};
    // Renderer, in an output smaller than the picture: the picture shrunk here by averaging
    // (the renderer's nearest pixels would drop thin lines), in a texture of its own size.
    SDL_Texture* shrunk_texture = nullptr;
    std::vector<uint32_t> shrunk;
    int shrunk_w = 0, shrunk_h = 0;

    KeyTranslator translator;
};

// window.cpp
// The screen the window is on, for full screen.
SDL_Rect display_bounds(const SdlWindow& w);
SdlWindow* open_sdl_window(const DisplayRequest& request, const HostServices& host, Platform& platform,
                           std::string& error, bool& declined);
void close_sdl_window(SdlWindow* w);

// present.cpp
void update_present_interval(SdlWindow& w);
void present_sdl(void* driver, WindowBase& base);
void sdl_palette_changed(void* driver, WindowBase& base);
// A texture for the renderer (again, after a device reset), or a check that the window has a
// surface; false with the reason in `error`.
bool create_texture(SdlWindow& w, std::string& error);
// SDL's reason after `what`, when it gave one.
std::string sdl_failure(const char* what);

// events.cpp
void handle_sdl_event(SdlWindow& w, const SDL_Event& e);
void handle_sdl_events(void* driver, WindowBase& base);
void wait_sdl_events(void* driver, WindowBase& base, int ms);

// keys.cpp
KeyStroke key_stroke_from_sdl(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod);
// Any SDL event: the keys it gives into `out` (up to `capacity`), returning how many; a
// window key goes to *action (left alone otherwise).
size_t translate_key_event(KeyTranslator& translator, const SDL_Event& event, KeyEvent* out, size_t capacity,
                           KeyAction* action);

// hints.cpp
// The icon, the smallest size and the shape, once the window is there.
void set_window_hints(SdlWindow& w);
// The shape (X11 only) kept in a window, dropped full screen, where the screen decides.
void set_window_shape_hint(SdlWindow& w, bool on);

// x11.cpp
// Leaves at once when the X server goes away, instead of Xlib's exit().
void watch_x_connection();
// Ends the run as a lost display does when another client destroys the window; set before
// SDL starts, which passes the errors it does not expect on to the handler it found.
void watch_x_errors();
int x_connection_fd(SDL_Window* window);
