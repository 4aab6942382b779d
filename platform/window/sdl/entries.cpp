// The module's entry points (platform/module_abi.h).
#include "platform/window/sdl/sdl_window.h"

#include <new>

const char* korvell_window_module_version() { return KORVELL_VERSION; }

// Opening takes memory; when there is none, the run hears it as a window that could not be
// opened rather than as an exception from inside the module. This window takes every run it
// is given: it never declines.
WindowBase* korvell_open_window(const WindowOptions* options, ConsoleState* base, Platform* platform,
                                std::string* error, bool* declined) {
    *declined = false;
    try {
        SdlWindow* w = open_sdl_window(*options, *base, *platform, *error);
        return w ? &w->base : nullptr;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";  // short enough to need no allocation
        return nullptr;
    }
}

void korvell_close_window(WindowBase* window) {
    if (window) close_sdl_window(static_cast<SdlWindow*>(window->driver_state));
}
