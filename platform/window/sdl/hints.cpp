// What the SDL window tells the window manager: its icon, its smallest size and, on X11, its
// shape, which SDL2 has no call for (Wayland's shells take no shape at all).
#include "platform/window/sdl/sdl_window.h"

#include "platform/window/window_icon.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr uint32_t icon_size = 48;  // SDL takes one size; the window manager scales it

}  // namespace

void set_window_hints(SdlWindow& w) {
    if (const uint32_t* pixels = window_icon_pixels(icon_size)) {
        // SDL copies the pixels: the surface only lends them for the call.
        SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), int(icon_size), int(icon_size), 32,
                                               int(icon_size * 4), SDL_PIXELFORMAT_ARGB8888);
        if (icon) {
            SDL_SetWindowIcon(w.window, icon);
            SDL_FreeSurface(icon);
        }
    }
    SDL_SetWindowMinimumSize(w.window, window_min_width, window_min_height);
    set_window_shape_hint(w, !w.base.fullscreen);
}

void set_window_shape_hint(SdlWindow& w, bool on) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // SDL keeps its own fields of the hints (the smallest size) and leaves the rest alone.
    Display* display = info.info.x11.display;
    XSizeHints hints{};
    long given = 0;
    if (!XGetWMNormalHints(display, info.info.x11.window, &hints, &given)) hints.flags = 0;
    if (on) {
        hints.flags |= PAspect;
        hints.min_aspect.x = hints.max_aspect.x = window_aspect_width;
        hints.min_aspect.y = hints.max_aspect.y = window_aspect_height;
    } else {
        hints.flags &= ~PAspect;
    }
    XSetWMNormalHints(display, info.info.x11.window, &hints);
    XFlush(display);
}
