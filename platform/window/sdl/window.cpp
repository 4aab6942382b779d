// Opening and closing the SDL window.
#include "platform/window/sdl/sdl_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/screen.h"
#include "platform/display_module.h"
#include "platform/system.h"

namespace {

// The way to draw that the video driver can do: a renderer where there is one (on X11 this
// window is the one for a GPU; Wayland has no window surface of its own, only what a
// renderer draws, OpenGL ES through EGL, on the GPU or the processor), else the window
// surface, made however SDL makes it there.
bool choose_draw_path(SdlWindow& w, std::string& error) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && std::strcmp(driver, "x11") == 0;
    const bool wayland = driver && std::strcmp(driver, "wayland") == 0;
    if (x11 || wayland) {
        SDL_ClearError();
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
        if (!w.renderer && wayland) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        if (w.renderer) {
            w.path = DrawPath::Renderer;
            SDL_RendererInfo info;
            w.way = std::string(SDL_GetRendererInfo(w.renderer, &info) == 0 ? info.name : "?") + " renderer";
            return true;
        }
        if (wayland) {
            error = sdl_failure("no renderer for the Wayland window");
            return false;
        }
    }
    w.path = DrawPath::Surface;
    return true;
}

bool open_own_window(SdlWindow& w, std::string& error) {
    WindowBase& b = w.base;
    SDL_Rect usable{0, 0, 0, 0};
    if (b.options.scale <= 0 && SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    const WindowSize size = initial_window_size(b.options, usable.w, usable.h);
    b.windowed_width = size.width;
    b.windowed_height = size.height;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = b.windowed_width, height = b.windowed_height;
    // Hidden until the renderer is there: SDL may replace the window to suit its renderer.
    // A HiDPI output gives the drawable its own pixels, so that the picture takes a whole
    // factor of them rather than the compositor's stretch of a picture at 1:1.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (b.options.fullscreen) {
        SDL_Rect bounds = display_bounds(w);
        if (bounds.w > 0) x = bounds.x, y = bounds.y, width = bounds.w, height = bounds.h;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    }
    SDL_ClearError();
    w.window = SDL_CreateWindow("KORVELL", x, y, width, height, flags);
    if (!w.window) {
        error = sdl_failure("the display server made no window");
        return false;
    }
    b.fullscreen = b.options.fullscreen;
    if (b.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    if (!choose_draw_path(w, error)) return false;
    set_window_hints(w);
    SDL_ShowWindow(w.window);
    return true;
}

void destroy_window(SdlWindow* w) {
    if (w->shrunk_texture) SDL_DestroyTexture(w->shrunk_texture);
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    SDL_Quit();
    delete w;
}

struct DestroyWindow {
    void operator()(SdlWindow* w) const { destroy_window(w); }
};

// The video driver of the display servers the environment names, X11 first (under XWayland
// too); false with the reason when there is none (no environment check when SDL_VIDEODRIVER
// chooses).
bool choose_video_driver(bool driver_chosen, std::string& error) {
    if (driver_chosen) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wayland && *wayland)) {
        error = "no display server (DISPLAY is not set)";
        return false;
    }
    // Only the display servers the environment names: no fallback that draws nowhere.
    std::string drivers = x && *x ? "x11" : "";
    if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return true;
}

}  // namespace

SDL_Rect display_bounds(const SdlWindow& w) {
    SDL_Rect b{0, 0, 0, 0};
    int d = w.window ? SDL_GetWindowDisplayIndex(w.window) : 0;
    if (SDL_GetDisplayBounds(d < 0 ? 0 : d, &b) != 0) b = SDL_Rect{0, 0, 0, 0};
    return b;
}

// It takes every run it is given: it never declines.
SdlWindow* open_sdl_window(const DisplayRequest& request, const HostServices& host, Platform& platform,
                           std::string& error, bool&) {
    // Taken before SDL starts, so that whatever fails from here on has one way back: the
    // record's destruction, which also stops SDL.
    std::unique_ptr<SdlWindow, DestroyWindow> w(new SdlWindow);
    init_window_base(w->base, request, host);
    if (w->base.foreign) {
        error = "only the X11 window draws into another program's window";
        return nullptr;
    }
    set_window_driver<close_sdl_window>(w->base, w.get(),
                                        {.present = present_sdl,
                                         .handle_events = handle_sdl_events,
                                         .wait_events = wait_sdl_events,
                                         .palette_changed = sdl_palette_changed,
                                         .way = [](void* d) { return static_cast<SdlWindow*>(d)->way.c_str(); }});

    // The program handles its own signals; Ctrl+C is a key.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = chosen && *chosen;
    if (!choose_video_driver(driver_chosen, error)) return nullptr;
    watch_x_errors();
    SDL_ClearError();
    // An X server's refusal is written to standard error by libxcb itself: taken to be said,
    // escaped, in our line.
    StderrCapture capture;
    begin_stderr_capture(capture);
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    const std::string refusal = end_stderr_capture(capture);
    if (started && !refusal.empty()) write_message(refusal);
    if (!started) {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!driver_chosen && x && *x)
            error = std::string("cannot open the X display '") + x + "'";
        else if (!driver_chosen && wayland && *wayland)
            error = sdl_failure((std::string("cannot reach the Wayland display '") + wayland + "'").c_str());
        else
            error = sdl_failure("SDL cannot start its video");
        if (!refusal.empty() && error.find(refusal) == std::string::npos) error += ": " + refusal;
        return nullptr;
    }
    // SDL falls back to drivers that draw nowhere; they are no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = "no display server could be reached";
        return nullptr;
    }
    watch_x_connection();
    bool ok = open_own_window(*w, error);
    if (ok && w->path == DrawPath::Renderer) w->argb.assign(size_t(frame_width) * frame_height, 0xFF000000u);
    if (ok && !create_texture(*w, error)) ok = false;
    if (!ok) {
        if (error.empty()) error = "cannot open a window";
        return nullptr;
    }
    update_present_interval(*w);
    w->base.x_fd = x_connection_fd(w->window);
    redraw_now(w->base);
    fill_window_platform(w->base, platform);
    return w.release();
}

void close_sdl_window(SdlWindow* w) {
    if (!w) return;
    if (w->base.stats) report_stats(w->base, true);
    destroy_window(w);
}

KORVELL_DISPLAY_MODULE(open_window_display<open_sdl_window>, close_window_display)
