// Where the SDL window talks to the X server itself: the connection to wait on, and its loss.
#include "platform/window/sdl/sdl_window.h"

#include <cstdio>
#include <string>

#include "core/exit_status.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// The X server went away. Xlib's own answer is exit(), whose clean-up may wait on the dead
// connection, and Xlib cannot be returned into: the run ends from here, its outputs finished,
// with one line said. Nothing here throws: Xlib, a C library, calls it.
int on_x_connection_lost(Display* display) {
    const std::string message = std::string("lost the connection to the X display '") + DisplayString(display) + "'";
    end_window_run(ExitDisplayLost, message.c_str());
}

// An error about the window: another client destroyed it (xdotool windowclose, a window
// manager's kill of the window). SDL passes the errors it does not expect on to the handler
// it found, whose answer would be Xlib's exit(1) with the outputs unfinished; any other is as
// fatal, and ends the run the same way.
int on_x_error(Display*, XErrorEvent* event) {
    char message[96];
    if (event->error_code == BadWindow || event->error_code == BadDrawable)
        std::snprintf(message, sizeof message, "the window 0x%lx was destroyed by another X client",
                      static_cast<unsigned long>(event->resourceid));
    else
        std::snprintf(message, sizeof message, "the X server refused a request (X error %d, request %d)",
                      int(event->error_code), int(event->request_code));
    end_window_run(ExitDisplayLost, message);
}

}  // namespace

void watch_x_errors() { XSetErrorHandler(on_x_error); }
void watch_x_connection() { XSetIOErrorHandler(on_x_connection_lost); }

int x_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}
