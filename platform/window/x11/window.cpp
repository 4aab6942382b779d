// Opening the X11 window (our own, or another program's), going full screen, and closing.
#include "platform/window/x11/x11_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/screen.h"
#include "platform/display_module.h"
#include "platform/system.h"
#include "platform/window/window_icon.h"

namespace {

constexpr unsigned long no_resource = 0;  // Xlib's None

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The area the window manager leaves to windows (without panels), else the whole screen.
void usable_size(X11Window& x, int& w, int& h) {
    w = DisplayWidth(x.display, x.screen);
    h = DisplayHeight(x.display, x.screen);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.display, RootWindow(x.display, x.screen), atom(x.display, "_NET_WORKAREA"), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 4) {
        const long* area = reinterpret_cast<const long*>(data);
        if (area[2] > 0 && area[3] > 0) w = int(area[2]), h = int(area[3]);
    }
    if (data) XFree(data);
}

// Without decorations (full screen), or with the window manager's.
void set_decorated(X11Window& x, bool decorated) {
    const long hints[5] = {2 /* decorations given */, 0, decorated ? 1 : 0, 0, 0};
    XChangeProperty(x.display, x.window, x.motif_wm_hints, x.motif_wm_hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

// Where the window is and how the window manager may size it: in a window, the picture's
// shape and a size where it is still readable; full screen, whatever the screen is (a window
// manager that kept the shape would refuse a screen of another one).
void set_size_hints(X11Window& x, int left, int top, int w, int h) {
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = left, hints.y = top, hints.width = w, hints.height = h;
    if (!x.base.fullscreen) {
        hints.flags |= PMinSize | PAspect;
        hints.min_width = window_min_width, hints.min_height = window_min_height;
        hints.min_aspect.x = hints.max_aspect.x = window_aspect_width;
        hints.min_aspect.y = hints.max_aspect.y = window_aspect_height;
    }
    XSetWMNormalHints(x.display, x.window, &hints);
}

// The icon the title bar and the task bar show. Xlib takes a property of 32-bit items as
// longs: widened here, and let go of once the server has it.
void set_icon(X11Window& x) {
    std::vector<long> items(window_icon, window_icon + window_icon_length);
    XChangeProperty(x.display, x.window, atom(x.display, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
}

bool open_own_window(X11Window& x, std::string& error, bool& declined) {
    WindowBase& b = x.base;
    Visual* visual = DefaultVisual(x.display, x.screen);
    if (visual->c_class != TrueColor) {
        declined = true;  // SDL's window knows more kinds of screen
        return false;
    }
    int uw = 0, uh = 0;
    if (b.options.scale <= 0) usable_size(x, uw, uh);
    const WindowSize size = initial_window_size(b.options, uw, uh);
    b.windowed_width = size.width;
    b.windowed_height = size.height;
    const int sw = DisplayWidth(x.display, x.screen), sh = DisplayHeight(x.display, x.screen);
    b.fullscreen = b.options.fullscreen;
    const int w = b.fullscreen ? sw : b.windowed_width, h = b.fullscreen ? sh : b.windowed_height;
    const int left = b.fullscreen ? 0 : (sw - w) / 2, top = b.fullscreen ? 0 : (sh - h) / 2;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x.display, x.screen);
    attributes.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
    x.window = XCreateWindow(x.display, RootWindow(x.display, x.screen), left, top, unsigned(w), unsigned(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!x.window) {
        error = "the X server made no window";
        return false;
    }
    XStoreName(x.display, x.window, "KORVELL");
    const char title[] = "KORVELL";
    XChangeProperty(x.display, x.window, atom(x.display, "_NET_WM_NAME"), atom(x.display, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title), int(sizeof title - 1));
    char name[] = "korvell", klass[] = "korvell";
    XClassHint class_hint{name, klass};
    XSetClassHint(x.display, x.window, &class_hint);
    set_icon(x);
    set_size_hints(x, left, top, w, h);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(x.display, x.window, &wm_hints);
    XSetWMProtocols(x.display, x.window, &x.wm_delete_window, 1);
    // The window manager's way to the process when the window stops answering.
    const long pid = long(getpid());
    XChangeProperty(x.display, x.window, atom(x.display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (b.fullscreen) {
        XChangeProperty(x.display, x.window, x.net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&x.net_wm_state_fullscreen), 1);
        set_decorated(x, false);
        XDefineCursor(x.display, x.window, x.blank_cursor);
    }
    watch_own_window();
    if (!open_x_picture(x, error)) return false;
    open_x_keyboard(x);
    XMapRaised(x.display, x.window);
    return true;
}

// The X window of --window-id, else $XSCREENSAVER_WINDOW, else the root window; 0 with a
// message when there is none.
Window foreign_window_id(X11Window& x, std::string& error) {
    const WindowOptions& o = x.base.options;
    Window id = Window(o.window_id);
    if (!o.has_window_id) {
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        id = RootWindow(x.display, x.screen);
        if (env && *env) {
            char* end = nullptr;
            const bool hex = env[0] == '0' && (env[1] == 'x' || env[1] == 'X');
            errno = 0;
            unsigned long v = std::strtoul(hex ? env + 2 : env, &end, hex ? 16 : 10);
            if (errno != 0 || end == (hex ? env + 2 : env) || *end != '\0' || v == 0) {
                error = std::string("XSCREENSAVER_WINDOW is not a window id: '") + env + "'";
                return 0;
            }
            id = Window(v);
        }
    }
    return id;
}

// What we need to hear of a window we did not create: its size and exposes. Its keys stay
// its owner's (a screensaver daemon grabs the keyboard; its settings dialog takes the keys of
// the preview), and button presses too: a second client asking for them is an error.
bool open_foreign_window(X11Window& x, std::string& error) {
    const Window id = foreign_window_id(x, error);
    if (!id) return false;
    // An id that names no window is an error the server sends back: asked with errors ignored.
    ignore_x_errors();
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(x.display, id, &attributes);
    if (exists) {
        long mask = attributes.your_event_mask | StructureNotifyMask | ExposureMask;
        mask &= ~(KeyPressMask | KeyReleaseMask | ButtonPressMask | SubstructureRedirectMask | ResizeRedirectMask);
        XSelectInput(x.display, id, mask);
    }
    XSync(x.display, False);
    if (!exists) {
        char text[64];
        std::snprintf(text, sizeof text, "there is no X window 0x%lx", id);
        error = text;
        return false;
    }
    // From here on an error is about the window, whose owner may destroy it at any time.
    watch_foreign_window();
    x.window = id;
    return open_x_picture(x, error);
}

void destroy_window(X11Window* x) {
    if (x->display) {
        if (x->base.foreign) ignore_x_errors();
        close_x_keyboard(*x);
        if (x->gc) XFreeGC(x->display, x->gc);
        if (x->window && !x->base.foreign) XDestroyWindow(x->display, x->window);
        if (x->blank_cursor) XFreeCursor(x->display, x->blank_cursor);
        XCloseDisplay(x->display);
    }
    delete x;
}

struct DestroyWindow {
    void operator()(X11Window* x) const { destroy_window(x); }
};

Cursor make_blank_cursor(Display* d, Window root) {
    static const char nothing[1] = {0};
    Pixmap bitmap = XCreateBitmapFromData(d, root, nothing, 1, 1);
    if (!bitmap) return 0;
    XColor black{};
    Cursor c = XCreatePixmapCursor(d, bitmap, bitmap, &black, &black, 0, 0);
    XFreePixmap(d, bitmap);
    return c;
}

}  // namespace

void set_fullscreen(X11Window& x, bool on) {
    WindowBase& b = x.base;
    // With a window manager, its full-screen state; without one, nobody resizes the window for
    // full screen: it covers the screen itself.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x.window;
    e.xclient.message_type = x.net_wm_state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    e.xclient.data.l[1] = long(x.net_wm_state_fullscreen);
    e.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(x.display, RootWindow(x.display, x.screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    set_decorated(x, !on);
    const int sw = DisplayWidth(x.display, x.screen), sh = DisplayHeight(x.display, x.screen);
    b.fullscreen = on;
    if (on) {
        set_size_hints(x, 0, 0, sw, sh);
        XMoveResizeWindow(x.display, x.window, 0, 0, unsigned(sw), unsigned(sh));
    } else {
        const int left = (sw - b.windowed_width) / 2, top = (sh - b.windowed_height) / 2;
        set_size_hints(x, left, top, b.windowed_width, b.windowed_height);
        XMoveResizeWindow(x.display, x.window, left, top, unsigned(b.windowed_width), unsigned(b.windowed_height));
    }
    XDefineCursor(x.display, x.window, on ? x.blank_cursor : no_resource);
    redraw_now(b);
}

// Declines a window of our own that SDL's does better: asked for by name, Wayland alone, or
// an X server with a GPU to draw with.
X11Window* open_x11_window(const DisplayRequest& request, const HostServices& host, Platform& platform,
                           std::string& error, bool& declined) {
    declined = false;
    std::unique_ptr<X11Window, DestroyWindow> x(new X11Window);
    WindowBase& b = x->base;
    init_window_base(b, request, host);
    if (!b.foreign && (set("SDL_VIDEODRIVER") || set("SDL_RENDER_DRIVER") || !set("DISPLAY"))) {
        declined = true;
        return nullptr;
    }
    if (!set("DISPLAY")) {
        error = set("WAYLAND_DISPLAY") ? std::string(request.window.root ? "--root" : "--window-id") +
                                             " draws into an X window: there is no X display here (DISPLAY is not "
                                             "set), only Wayland"
                                       : "no X display (DISPLAY is not set)";
        return nullptr;
    }
    // A server that refuses us says why, and libxcb writes that straight to standard error:
    // taken here to be said, escaped, in our line.
    StderrCapture capture;
    begin_stderr_capture(capture);
    x->display = XOpenDisplay(nullptr);
    const std::string refusal = end_stderr_capture(capture);
    if (!x->display) {
        if (!b.foreign && set("WAYLAND_DISPLAY"))
            declined = true;
        else
            error = std::string("cannot open the X display '") + std::getenv("DISPLAY") + "'" +
                    (refusal.empty() ? "" : ": " + refusal);
        return nullptr;
    }
    if (!refusal.empty()) write_message(refusal);
    if (!b.foreign && x_display_has_gpu(x->display)) {
        declined = true;
        return nullptr;
    }
    watch_x_connection();
    Display* d = x->display;
    x->screen = DefaultScreen(d);
    x->wm_protocols = atom(d, "WM_PROTOCOLS");
    x->wm_delete_window = atom(d, "WM_DELETE_WINDOW");
    x->net_wm_state = atom(d, "_NET_WM_STATE");
    x->net_wm_state_fullscreen = atom(d, "_NET_WM_STATE_FULLSCREEN");
    x->motif_wm_hints = atom(d, "_MOTIF_WM_HINTS");
    x->blank_cursor = make_blank_cursor(d, RootWindow(d, x->screen));
    set_window_driver<close_x11_window>(b, x.get(),
                                        {.present = present_x,
                                         .handle_events = handle_x_events,
                                         .wait_events = wait_x_events,
                                         .palette_changed = x_palette_changed,
                                         .way = [](void*) { return "X image"; }});
    const bool ok = b.foreign ? open_foreign_window(*x, error) : open_own_window(*x, error, declined);
    if (!ok) {
        if (error.empty() && !declined) error = "cannot open a window";
        return nullptr;
    }
    b.x_fd = ConnectionNumber(d);
    mark_whole_picture(b);
    redraw_now(b);
    fill_window_platform(b, platform);
    return x.release();
}

void close_x11_window(X11Window* x) {
    if (!x) return;
    WindowBase& b = x->base;
    if (b.stats) report_stats(b, true);
    // A window not ours keeps what it shows when we leave (--frames ended the run): the last
    // picture, not one a present or two before it.
    if (b.foreign && b.picture_pending) present_now(b);
    destroy_window(x);
}

KORVELL_DISPLAY_MODULE(open_window_display<open_x11_window>, close_window_display)
