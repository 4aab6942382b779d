#include "platform/window/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/screen.h"
#include "platform/system.h"
#include "platform/window/window_internal.h"

namespace {

// The way to draw that the video driver can do: X11 draws through the GPU where there is
// one, else into the window itself; Wayland has no window surface of its own, only what a
// renderer (OpenGL ES through EGL, on the GPU or the processor) draws; any other driver
// gets the window surface, made however SDL makes it there.
bool choose_draw_path(WindowState& w, std::string& error) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && std::strcmp(driver, "x11") == 0;
    const bool wayland = driver && std::strcmp(driver, "wayland") == 0;
    const char* render_driver = std::getenv("SDL_RENDER_DRIVER");
    if (wayland || (x11 && ((render_driver && *render_driver) || x_display_has_gpu(w.window)))) {
        SDL_ClearError();
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
        if (!w.renderer && wayland) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        if (w.renderer) {
            w.path = DrawPath::Renderer;
            return true;
        }
        if (wayland) {
            error = sdl_failure("no renderer for the Wayland window");
            return false;
        }
    }
    w.path = x11 ? DrawPath::XImage : DrawPath::Surface;
    return x11 ? open_x_picture(w, error) : true;
}

bool open_own_window(WindowState& w, std::string& error) {
    int scale = w.options.scale;
    if (scale <= 0) {
        SDL_Rect usable;
        scale = 1;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            scale = std::max(1, std::min(usable.w / (frame_width + 2 * window_border),
                                         usable.h / (frame_height + 2 * window_border)));
    }
    w.windowed_width = (frame_width + 2 * window_border) * scale;
    w.windowed_height = (frame_height + 2 * window_border) * scale;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = w.windowed_width, height = w.windowed_height;
    // Hidden until the renderer is there: SDL may replace the window to suit its renderer.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (w.options.fullscreen) {
        SDL_Rect b = display_bounds(w);
        if (b.w > 0) x = b.x, y = b.y, width = b.w, height = b.h;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    }
    SDL_ClearError();
    w.window = SDL_CreateWindow("KORVELL", x, y, width, height, flags);
    if (!w.window) {
        error = sdl_failure("the display server made no window");
        return false;
    }
    w.fullscreen = w.options.fullscreen;
    if (w.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    if (!choose_draw_path(w, error)) return false;
    SDL_ShowWindow(w.window);
    return true;
}

bool open_foreign_window(WindowState& w, std::string& error) {
    unsigned long id = foreign_window_id(w.options, error);
    if (id == 0) return false;
    w.foreign = true;
    SDL_ClearError();
    w.window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(id)));
    if (!w.window) {
        error = sdl_failure("cannot take the X window");
        return false;
    }
    select_foreign_input(w);
    w.path = DrawPath::XImage;
    return open_x_picture(w, error);
}

void destroy_window(WindowState* w) {
    if (w->foreign) ignore_x_errors_at_close();
    close_x_picture(*w);
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    SDL_Quit();
    delete w;
}

struct DestroyWindow {
    void operator()(WindowState* w) const { destroy_window(w); }
};

// The video driver of the display servers the environment names, X11 first (under XWayland
// too); false with the reason when there is none (no environment check when SDL_VIDEODRIVER
// chooses).
bool choose_video_driver(const WindowOptions& o, bool driver_chosen, std::string& error) {
    if (driver_chosen) return true;
    const bool foreign = o.root || o.has_window_id;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && foreign && wayland && *wayland) {
        error = std::string(o.root ? "--root" : "--window-id") +
                " draws into an X window: there is no X display here (DISPLAY is not set), only Wayland";
        return false;
    }
    if (!(x && *x) && (foreign || !(wayland && *wayland))) {
        error = foreign ? "no X display (DISPLAY is not set)" : "no display server (DISPLAY is not set)";
        return false;
    }
    // Only the display servers the environment names: no fallback that draws nowhere.
    std::string drivers = x && *x ? "x11" : "";
    if (!foreign && wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return true;
}

}  // namespace

SDL_Rect display_bounds(const WindowState& w) {
    SDL_Rect b{0, 0, 0, 0};
    int d = w.window ? SDL_GetWindowDisplayIndex(w.window) : 0;
    if (SDL_GetDisplayBounds(d < 0 ? 0 : d, &b) != 0) b = SDL_Rect{0, 0, 0, 0};
    return b;
}

WindowState* open_window(const WindowOptions& options, ConsoleState& base, Platform& platform, std::string& error) {
    // Taken before SDL starts, so that whatever fails from here on has one way back: the
    // record's destruction, which also stops SDL.
    std::unique_ptr<WindowState, DestroyWindow> w(new WindowState);
    w->base = &base;
    w->options = options;
    w->keys.room = key_queue_limit + 1;
    w->keys.ring = std::make_unique_for_overwrite<KeyEvent[]>(w->keys.room);

    // The program handles its own signals; Ctrl+C is a key.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    const bool foreign = options.root || options.has_window_id;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = chosen && *chosen;
    if (!choose_video_driver(options, driver_chosen, error)) return nullptr;
    SDL_ClearError();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!driver_chosen && x && *x)
            error = std::string("cannot open the X display '") + x + "'";
        else if (!driver_chosen && wayland && *wayland)
            error = sdl_failure((std::string("cannot reach the Wayland display '") + wayland + "'").c_str());
        else
            error = sdl_failure("SDL cannot start its video");
        return nullptr;
    }
    // SDL falls back to drivers that draw nowhere; they are no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = "no display server could be reached";
        return nullptr;
    }
    watch_x_connection();
    w->ticks_per_second = SDL_GetPerformanceFrequency();
    bool ok = foreign ? open_foreign_window(*w, error) : open_own_window(*w, error);
    if (ok && w->path == DrawPath::Renderer) w->argb.assign(size_t(frame_width) * frame_height, 0xFF000000u);
    if (ok && !create_texture(*w, error)) ok = false;
    if (!ok) {
        if (error.empty()) error = "cannot open a window";
        return nullptr;
    }
    update_present_interval(*w);
    w->x_fd = x_connection_fd(w->window);
    w->stats = stats_wanted();
    w->started = w->stats_since = monotonic_seconds();
    redraw_now(*w);
    fill_window_platform(*w, platform);
    return w.release();
}

void close_window(WindowState* w) {
    if (!w) return;
    if (w->stats) report_stats(*w, true);
    // A window not ours keeps what it shows when we leave (--frames ended the run): the last
    // picture, not one a present or two before it.
    if (w->foreign && w->picture_pending) present_now(*w);
    destroy_window(w);
}
