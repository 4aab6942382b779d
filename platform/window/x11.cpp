// Where the window talks to the X server itself: the foreign window of --root and
// --window-id, the connection to wait on, its loss, and whether there is a GPU to draw with.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exit_status.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/window/window_internal.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#undef None  // Xlib's; the enumerators of that name are ours

namespace {

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The X server went away. Xlib's own answer is exit(), whose clean-up may wait on the dead
// connection, and Xlib cannot be returned into: the run ends from here, its outputs finished,
// with one line said. Nothing here throws: Xlib, a C library, calls it.
int on_x_connection_lost(Display* display) {
    const std::string message = std::string("lost the connection to the X display '") + DisplayString(display) + "'";
    end_run_suddenly(ExitDisplayLost, message.c_str());
}

// The foreign window's owner destroyed it under us: the next drawing into it fails. Xlib's
// default answer is a report of several lines and exit(1); the run ends as for a lost display.
int on_foreign_window_error(Display*, XErrorEvent* event) {
    char message[96];
    std::snprintf(message, sizeof message, "the X window 0x%lx went away (X error %d)",
                  static_cast<unsigned long>(event->resourceid), int(event->error_code));
    end_run_suddenly(ExitDisplayLost, message);
}

}  // namespace

void watch_x_connection() { XSetIOErrorHandler(on_x_connection_lost); }

void ignore_x_errors_at_close() { XSetErrorHandler(ignore_x_errors); }

unsigned long foreign_window_id(const WindowOptions& o, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the X display";
        return 0;
    }
    unsigned long id = o.window_id;
    if (!o.has_window_id) {
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        id = DefaultRootWindow(display);
        if (env && *env) {
            char* end = nullptr;
            const bool hex = env[0] == '0' && (env[1] == 'x' || env[1] == 'X');
            errno = 0;
            unsigned long v = std::strtoul(hex ? env + 2 : env, &end, hex ? 16 : 10);
            if (errno != 0 || end == (hex ? env + 2 : env) || *end != '\0' || v == 0) {
                error = std::string("XSCREENSAVER_WINDOW is not a window id: '") + env + "'";
                XCloseDisplay(display);
                return 0;
            }
            id = v;
        }
    }
    // An id that names no window would be an X error, fatal inside SDL: check it first.
    auto previous = XSetErrorHandler(ignore_x_errors);
    XWindowAttributes attributes;
    Status ok = XGetWindowAttributes(display, Window(id), &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (!ok) {
        char text[64];
        std::snprintf(text, sizeof text, "there is no X window 0x%lx", id);
        error = text;
        return 0;
    }
    return id;
}

// What SDL needs to hear of a window it did not create: its size and exposes. Its keys stay
// its owner's (a screensaver daemon grabs the keyboard; its settings dialog takes the keys of
// the preview), and button presses too: a second client asking for them is an error.
void select_foreign_input(WindowState& w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    Window xw = info.info.x11.window;
    XSetErrorHandler(ignore_x_errors);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, xw, &attributes)) {
        long mask = attributes.your_event_mask | StructureNotifyMask | ExposureMask;
        mask &= ~(KeyPressMask | KeyReleaseMask | ButtonPressMask | SubstructureRedirectMask | ResizeRedirectMask);
        XSelectInput(display, xw, mask);
    }
    XSync(display, False);
    // From here on an error is about the window, whose owner may destroy it at any time.
    XSetErrorHandler(on_foreign_window_error);
}

int x_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}

namespace {

bool may_open(const char* path) { return access(path, R_OK | W_OK) == 0; }

bool has_render_node() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
        const std::string path = std::string("/dev/dri/") + e->d_name;
        if (may_open(path.c_str())) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool has_extension(Display* display, const char* name) {
    int opcode, event, error;
    return XQueryExtension(display, name, &opcode, &event, &error);
}

}  // namespace

bool x_display_has_gpu(SDL_Window* window) {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::strcmp(software, "0") != 0) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    // Direct rendering needs the server on this machine: ":N" or "unix:N".
    const char* name = DisplayString(display);
    if (!name || !(name[0] == ':' || std::strncmp(name, "unix:", 5) == 0)) return false;
    // Mesa's drivers: the server hands out a render node (Xvfb, Xvnc and the like have none).
    if ((has_extension(display, "DRI3") || has_extension(display, "DRI2")) && has_render_node()) return true;
    // NVIDIA's own driver renders directly through its device files, without DRI.
    return has_extension(display, "NV-GLX") && may_open("/dev/nvidiactl");
}
