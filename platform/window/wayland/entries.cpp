// The module's entry points (platform/module_abi.h).
#include <new>

#include "platform/window/wayland/wayland_layers.h"

const char* korvell_window_module_version() { return KORVELL_VERSION; }

// Opening takes memory; when there is none, the run hears it as a display that could not be
// opened rather than as an exception from inside the module. The desktop's layers are this
// module's alone: it never declines.
WindowBase* korvell_open_window(const WindowOptions* options, ConsoleState* base, Platform* platform,
                                std::string* error, bool* declined) {
    *declined = false;
    try {
        WaylandLayers* l = open_wayland_layers(*options, *base, *platform, *error);
        return l ? &l->base : nullptr;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";  // short enough to need no allocation
        return nullptr;
    }
}

void korvell_close_window(WindowBase* window) {
    if (window) close_wayland_layers(static_cast<WaylandLayers*>(window->driver_state));
}
