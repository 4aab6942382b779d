// The module's entry points (platform/module_abi.h).
#include "platform/window/x11/x11_window.h"

#include <new>

const char* korvell_window_module_version() { return KORVELL_VERSION; }

// Opening takes memory; when there is none, the run hears it as a window that could not be
// opened rather than as an exception from inside the module.
WindowBase* korvell_open_window(const WindowOptions* options, ConsoleState* base, Platform* platform,
                                std::string* error, bool* declined) {
    *declined = false;
    try {
        X11Window* x = open_x11_window(*options, *base, *platform, *error, *declined);
        return x ? &x->base : nullptr;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";  // short enough to need no allocation
        return nullptr;
    }
}

void korvell_close_window(WindowBase* window) {
    if (window) close_x11_window(static_cast<X11Window*>(window->driver_state));
}
