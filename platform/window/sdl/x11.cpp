// Where the SDL window talks to the X server itself: the connection to wait on, and its loss.
#include "platform/window/sdl/sdl_window.h"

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

}  // namespace

void watch_x_connection() { XSetIOErrorHandler(on_x_connection_lost); }

int x_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}
