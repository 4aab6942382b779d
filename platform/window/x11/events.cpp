// The X server's events: keys, the close button, exposes and resizes; and the errors that end
// the run (the server gone, the foreign window gone).
#include "platform/window/x11/x11_window.h"

#include <poll.h>

#include <cstdio>
#include <string>

#include "core/cp437.h"
#include "core/exit_status.h"

namespace {

X11Window& x11(void* driver) { return *static_cast<X11Window*>(driver); }

int no_error(Display*, XErrorEvent*) { return 0; }

// Xlib's own answer is exit(), whose clean-up may wait on the dead connection, and Xlib
// cannot be returned into: the run ends from here, its outputs finished, with one line said.
// Nothing here throws: Xlib, a C library, calls it.
int on_x_connection_lost(Display* display) {
    const std::string message = std::string("lost the connection to the X display '") + DisplayString(display) + "'";
    end_window_run(ExitDisplayLost, message.c_str());
}

bool window_gone(const XErrorEvent& event) { return event.error_code == BadWindow || event.error_code == BadDrawable; }

// Xlib's default answer to an error is a report of several lines and exit(1), leaving the
// outputs unfinished; the run ends here instead, as for a lost display.
[[noreturn]] void end_for_x_error(const XErrorEvent& event) {
    char message[96];
    std::snprintf(message, sizeof message, "the X server refused a request (X error %d, request %d)",
                  int(event.error_code), int(event.request_code));
    end_window_run(ExitDisplayLost, message);
}

// A foreign window destroyed is how its owner ends us (a screensaver daemon deactivating, its
// settings dialog closing the preview): a quiet end, nothing to report.
int on_foreign_window_error(Display*, XErrorEvent* event) {
    if (window_gone(*event)) end_window_run(ExitNormal, nullptr);
    end_for_x_error(*event);
}

// Our own window destroyed by another client (xdotool windowclose, a window manager's kill
// of the window rather than of the connection): an end like the display server lost.
[[noreturn]] void end_own_window_destroyed(unsigned long window) {
    char message[96];
    std::snprintf(message, sizeof message, "the window 0x%lx was destroyed by another X client", window);
    end_window_run(ExitDisplayLost, message);
}

int on_own_window_error(Display*, XErrorEvent* event) {
    if (window_gone(*event)) end_own_window_destroyed(event->resourceid);
    end_for_x_error(*event);
}

// The keys of a press into the queue, and the window keys it is.
void handle_key_press(X11Window& x, XKeyEvent& event) {
    char buffer[64];
    KeySym typed = 0;
    std::string text;
    if (x.input_context) {
        int status = 0;
        const int n = Xutf8LookupString(x.input_context, &event, buffer, sizeof buffer - 1, &typed, &status);
        if ((status == XLookupChars || status == XLookupBoth) && n > 0) text.assign(buffer, size_t(n));
    } else {
        XLookupString(&event, buffer, sizeof buffer - 1, &typed, nullptr);
        if (const uint32_t c = keysym_character(typed)) {
            char utf8[4];
            text.assign(utf8, encode_utf8(char32_t(c), utf8));
        }
    }
    // The key as it lies in the group in use, without Shift: what it is, whatever is held.
    const int group = (event.state >> 13) & 3;
    KeySym level0 = event.keycode ? XkbKeycodeToKeysym(x.display, KeyCode(event.keycode), group, 0) : 0;
    if (level0 == 0 && event.keycode) level0 = XLookupKeysym(&event, 0);  // a server without XKB
    const KeyStroke key = key_stroke_from_x(level0, event.keycode, event.state, x.num_lock_mask);
    KeyEvent keys[sizeof buffer];
    KeyAction action = KeyAction::None;
    const size_t n = translate_x_press(key, text.c_str(), keys, sizeof buffer, &action);
    for (size_t i = 0; i < n; ++i) queue_key(x.base, keys[i]);
    if (action == KeyAction::ToggleFullscreen) set_fullscreen(x, !x.base.fullscreen);
    if (action == KeyAction::SaveScreenshot) save_screenshot(x.base);
}

void handle_x_event(X11Window& x, XEvent& e) {
    if (e.type == KeyPress && !x.base.foreign) open_x_input_method(x);
    // The input method takes the presses it composes from (dead keys) and sends the result.
    if (x.input_context && XFilterEvent(&e, x.window)) return;
    switch (e.type) {
    case KeyPress:
        if (!x.base.foreign) handle_key_press(x, e.xkey);
        break;
    case ClientMessage:
        if (e.xclient.message_type == x.wm_protocols && Atom(e.xclient.data.l[0]) == x.wm_delete_window)
            request_close(x.base);
        break;
    case Expose:
        if (e.xexpose.count == 0) redraw_now(x.base);
        break;
    case MapNotify: redraw_now(x.base); break;
    case ConfigureNotify:
        if (e.xconfigure.width != x.width || e.xconfigure.height != x.height) {
            x.width = e.xconfigure.width;
            x.height = e.xconfigure.height;
            redraw_now(x.base);
        }
        break;
    case DestroyNotify:
        if (e.xdestroywindow.window == x.window) {
            if (x.base.foreign) end_window_run(ExitNormal, nullptr);
            end_own_window_destroyed(x.window);
        }
        break;
    default: break;
    }
}

}  // namespace

void watch_x_connection() { XSetIOErrorHandler(on_x_connection_lost); }
void watch_foreign_window() { XSetErrorHandler(on_foreign_window_error); }
void watch_own_window() { XSetErrorHandler(on_own_window_error); }
void ignore_x_errors() { XSetErrorHandler(no_error); }

void handle_x_events(void* driver, WindowBase&) {
    X11Window& x = x11(driver);
    while (XPending(x.display) > 0) {
        XEvent e;
        XNextEvent(x.display, &e);
        handle_x_event(x, e);
    }
}

void wait_x_events(void* driver, WindowBase& base, int ms) {
    X11Window& x = x11(driver);
    XFlush(x.display);
    if (XPending(x.display) == 0) {
        pollfd p{ConnectionNumber(x.display), POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
    }
    handle_x_events(driver, base);
}
