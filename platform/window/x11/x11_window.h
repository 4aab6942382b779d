#pragma once
// The X11 window on Xlib alone (korvell-x11.so): a window of our own where the X server has
// no GPU to draw with (Xvfb, VNC, no graphics driver), and the windows of other programs
// (--root, --window-id: a screensaver daemon's). It maps libX11 and nothing more, as a
// stock screensaver hack does. Its files: window.cpp opens, closes and goes full screen (and
// names the module's entry points), gpu.cpp decides whether SDL's window is the better one,
// picture.cpp draws the picture, events.cpp takes the X server's events, keys.cpp turns key
// presses into the window's keys.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef None  // Xlib's; the enumerators of that name are ours

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_stroke.h"
#include "platform/window/picture.h"
#include "platform/window/window_base.h"

struct X11Window {
    WindowBase base;
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0, height = 0;  // the window's size now
    PixelFormat pixels;         // the palette in the window's pixel format
    std::vector<uint8_t> band;  // a part of the picture on its way to the server

    Atom wm_protocols = 0, wm_delete_window = 0;
    Atom net_wm_state = 0, net_wm_state_fullscreen = 0, motif_wm_hints = 0;
    Cursor blank_cursor = 0;  // full screen hides the pointer
    XIM input_method = nullptr;
    XIC input_context = nullptr;      // composes characters (dead keys, Compose) as the user's locale says
    bool input_method_asked = false;  // opened at the first key press, not before the picture
    unsigned num_lock_mask = 0;
};

// window.cpp
// Opens the window and fills every entry of `platform`; nullptr and a one-line message in
// `error` when it cannot, or with `declined` set when SDL's window is the one for this run.
X11Window* open_x11_window(const DisplayRequest& request, const HostServices& host, Platform& platform,
                           std::string& error, bool& declined);
void close_x11_window(X11Window* x);
void set_fullscreen(X11Window& x, bool on);

// gpu.cpp
// From what costs nothing to ask: a local X server with direct rendering and a GPU device
// this process may open. OpenGL itself is never loaded to find out (it stays mapped, tens
// of megabytes, for the whole run).
bool x_display_has_gpu(Display* display);

// picture.cpp
// Ready to draw into `x.window`; false with the reason.
bool open_x_picture(X11Window& x, std::string& error);
void present_x(void* driver, WindowBase& base);
void x_palette_changed(void* driver, WindowBase& base);

// events.cpp
// Leaves at once when the X server goes away, instead of Xlib's exit().
void watch_x_connection();
// A foreign window may be destroyed by its owner at any time: that ends the run quietly, as
// its owner means it to; any other error ends it as a lost display does.
void watch_foreign_window();
// Our own window destroyed by another client, or any error about it, ends the run as a lost
// display does (Xlib's own answer, exit(1), would leave the outputs unfinished).
void watch_own_window();
// The foreign window's owner may be gone by the time we let go of it (one key can end both):
// nothing is left to do with the window then, so its errors go.
void ignore_x_errors();
void handle_x_events(void* driver, WindowBase& base);
void wait_x_events(void* driver, WindowBase& base, int ms);

// keys.cpp
// A press as the window's key: `level0` is the key's symbol without Shift in the group in
// use, `keycode` the server's (evdev's: Linux's input code plus 8), `state` the modifiers.
KeyStroke key_stroke_from_x(KeySym level0, unsigned keycode, unsigned state, unsigned num_lock_mask);
// The code point a key symbol types; 0 for none.
uint32_t keysym_character(KeySym sym);
// One press: its key, and the text it types (UTF-8) when the key leaves the choice to it.
size_t translate_x_press(const KeyStroke& key, const char* text, KeyEvent* out, size_t capacity, KeyAction* action);
// The Num Lock modifier, for the presses to come.
void open_x_keyboard(X11Window& x);
// The input method, at the first key press: opening it reads the locale's Compose tables
// (10 to 16 ms and half a megabyte), which the first picture need not wait for, and a
// screensaver's window, which takes no keys, never needs. The press that opens it is
// filtered by it too, so a dead key pressed first still composes.
void open_x_input_method(X11Window& x);
void close_x_keyboard(X11Window& x);
