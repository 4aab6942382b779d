#include "platform/window/window.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/modules.h"
#include "platform/console.h"
#include "files/png_file.h"
#include "core/exit_status.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/window/keys.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#undef None  // Xlib's; the enumerators of that name are ours

namespace {

constexpr int border = 8;  // black around the picture in a window of our own, in picture pixels
// Typed keys wait until the frames take them, one per frame: room for floods of ten
// thousand and more (SDL's own queue holds about twenty thousand), yet bounded.
constexpr size_t key_queue_limit = 65536;

}  // namespace

struct WindowState {
    ConsoleState* base = nullptr;
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Without a GPU there is no renderer: the picture is scaled into the window's own surface
    // here and only the changed part is sent to the display.
    bool use_surface = false;
    SDL_Surface* surface = nullptr;  // the one the last present drew into
    int surface_w = 0, surface_h = 0;
    uint32_t surface_format = 0;  // the format `surface_colours` are for; 0: not mapped
    uint32_t surface_colours[16] = {};
    uint32_t surface_black = 0;
    bool redraw_all = true;  // border included, as after an expose or a resize
    bool foreign = false;  // a window we draw into but do not own (--root, --window-id)
    bool fullscreen = false;
    int windowed_width = 0, windowed_height = 0;  // the size to come back to from full screen
    int x_fd = -1;  // the X connection, to wait on together with standard input

    // The picture as the texture wants it (renderer only), and the part of the frame buffer
    // not yet presented.
    std::vector<uint32_t> argb;
    uint32_t colours[16] = {};
    uint8_t palette[16][3] = {};
    bool palette_known = false;
    int up_x0 = 0, up_y0 = 0, up_x1 = -1, up_y1 = -1;  // empty when up_x0 > up_x1
    bool picture_pending = false;  // newer than what the display shows
    const ScreenState* screen = nullptr;  // the last picture shown, for redraws and PrtSc

    // Presents are paced by the clock to the display's refresh, never by waiting for it.
    uint64_t ticks_per_second = 1;
    uint64_t present_interval = 1;
    uint64_t last_present = 0;
    uint64_t last_pump = 0;

    std::deque<KeyEvent> keys;
    KeyTranslator translator;
    bool close_requested = false;
    bool close_delivered = false;  // as Esc from read_input_byte

    bool stats = false;
    uint64_t started = 0, stats_since = 0;
    long frames = 0, presents = 0, stats_frames = 0, stats_presents = 0;
};

namespace {

uint64_t now_ticks() { return SDL_GetPerformanceCounter(); }

void update_present_interval(WindowState& w) {
    int refresh = 0;
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(w.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) refresh = mode.refresh_rate;
    if (refresh <= 0 || refresh > 1000) refresh = 60;
    w.present_interval = w.ticks_per_second / uint64_t(refresh);
}

bool present_due(const WindowState& w, uint64_t now) { return now - w.last_present >= w.present_interval; }

void mark_upload(WindowState& w, int x0, int y0, int x1, int y1) {
    if (w.up_x0 > w.up_x1) {
        w.up_x0 = x0, w.up_y0 = y0, w.up_x1 = x1, w.up_y1 = y1;
        return;
    }
    w.up_x0 = std::min(w.up_x0, x0);
    w.up_y0 = std::min(w.up_y0, y0);
    w.up_x1 = std::max(w.up_x1, x1);
    w.up_y1 = std::max(w.up_y1, y1);
}

// The part of the frame buffer that changed since the last present: it is converted and
// uploaded only when presented, so that frames between two presents cost nothing here.
void take_picture(WindowState& w, const ScreenState& s, const Rect& changed) {
    if (!rect_empty(changed)) {
        int x0 = changed.x0, y0 = changed.y0, x1 = changed.x1, y1 = changed.y1;
        x0 = std::clamp(x0, 0, frame_width - 1), x1 = std::clamp(x1, 0, frame_width - 1);
        y0 = std::clamp(y0, 0, frame_height - 1), y1 = std::clamp(y1, 0, frame_height - 1);
        if (x0 <= x1 && y0 <= y1) {
            mark_upload(w, x0, y0, x1, y1);
            w.picture_pending = true;
        }
    }
    if (!w.palette_known || std::memcmp(w.palette, s.palette, sizeof w.palette) != 0) {
        std::memcpy(w.palette, s.palette, sizeof w.palette);
        w.palette_known = true;
        Rgb rgb[16];
        palette_to_rgb(s.palette, rgb);
        for (int i = 0; i < 16; ++i) w.colours[i] = pack_rgb(rgb[i], 0xFF);
        mark_upload(w, 0, 0, frame_width - 1, frame_height - 1);
        w.surface_format = 0;
        w.picture_pending = true;
    }
}

void convert_rect(WindowState& w, const ScreenState& s, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* src = s.frame.pixels + y * frame_width;
        uint32_t* dst = w.argb.data() + y * frame_width;
        for (int x = x0; x <= x1; ++x) dst[x] = w.colours[src[x] & 15];
    }
}

// Where the picture goes in an output of ow x oh: a whole factor, centred on black.
SDL_Rect picture_rect(const WindowState& w, int ow, int oh) {
    const int margin = (w.foreign || w.fullscreen) ? 0 : 2 * border;
    int scale = std::min((ow - margin) / frame_width, (oh - margin) / frame_height);
    SDL_Rect r;
    if (scale >= 1 || !w.foreign) {
        scale = std::max(scale, 1);
        r.w = frame_width * scale;
        r.h = frame_height * scale;
    } else if (ow * frame_height <= oh * frame_width) {  // a small foreign window: shrink to fit
        r.w = ow;
        r.h = ow * frame_height / frame_width;
    } else {
        r.h = oh;
        r.w = oh * frame_width / frame_height;
    }
    r.x = (ow - r.w) / 2;
    r.y = (oh - r.h) / 2;
    return r;
}

// KORVELL_STATS=1: frames and presents per second, every 5 s and for the whole run.
void report_stats(WindowState& w, bool whole_run) {
    const uint64_t now = now_ticks();
    const uint64_t since = whole_run ? w.started : w.stats_since;
    const double seconds = double(now - since) / double(w.ticks_per_second);
    if (!whole_run && seconds < 5.0) return;
    const long frames = whole_run ? w.frames : w.frames - w.stats_frames;
    const long presents = whole_run ? w.presents : w.presents - w.stats_presents;
    SDL_RendererInfo info;
    std::string drawn_by = "window surface";
    if (!w.use_surface) drawn_by = std::string(SDL_GetRendererInfo(w.renderer, &info) == 0 ? info.name : "?") + " renderer";
    char text[200];
    std::snprintf(text, sizeof text, "korvell: %s %.1f s: %.1f frames/s, %.1f presents/s (%s)\n",
                  whole_run ? "whole run" : "last", seconds, double(frames) / seconds, double(presents) / seconds,
                  drawn_by.c_str());
    std::fputs(text, stderr);
    w.stats_since = now;
    w.stats_frames = w.frames;
    w.stats_presents = w.presents;
}

// Stores one pixel value of the surface's size.
inline void put_pixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
    case 4: std::memcpy(p, &v, 4); break;
    case 2: {
        const uint16_t v16 = uint16_t(v);
        std::memcpy(p, &v16, 2);
        break;
    }
    case 3:
        if (SDL_BYTEORDER == SDL_LIL_ENDIAN)
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        else
            p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
        break;
    default: *p = uint8_t(v); break;
    }
}

// Nearest-neighbour from the frame buffer into the part `d` of the surface, the picture
// lying at `pic`; each source row is converted once and copied to the rows that repeat it.
void draw_into_surface(const WindowState& w, SDL_Surface* surface, const SDL_Rect& pic, const SDL_Rect& d) {
    const int bytes = surface->format->BytesPerPixel;
    const uint8_t* frame = w.screen ? w.screen->frame.pixels : nullptr;
    const uint8_t* previous = nullptr;
    int previous_sy = -1;
    for (int dy = d.y; dy < d.y + d.h; ++dy) {
        uint8_t* line = static_cast<uint8_t*>(surface->pixels) + ptrdiff_t(dy) * surface->pitch + ptrdiff_t(d.x) * bytes;
        const int sy = int(int64_t(dy - pic.y) * frame_height / pic.h);
        if (sy == previous_sy) {
            std::memcpy(line, previous, size_t(d.w) * bytes);
            continue;
        }
        const uint8_t* src = frame ? frame + ptrdiff_t(sy) * frame_width : nullptr;
        for (int i = 0; i < d.w; ++i) {
            const int sx = int(int64_t(d.x + i - pic.x) * frame_width / pic.w);
            put_pixel(line + ptrdiff_t(i) * bytes, bytes, src ? w.surface_colours[src[sx] & 15] : w.surface_black);
        }
        previous = line;
        previous_sy = sy;
    }
}

bool intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
    return SDL_IntersectRect(&a, &b, &out) == SDL_TRUE;
}

void present_to_surface(WindowState& w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) {
        w.redraw_all = true;  // try again at the next present
        return;
    }
    // A resize gives a new surface, perhaps at the old address: its size tells it too.
    if (surface != w.surface || surface->w != w.surface_w || surface->h != w.surface_h ||
        surface->format->format != w.surface_format)
        w.redraw_all = true;
    if (surface->format->format != w.surface_format) {
        Rgb rgb[16];
        palette_to_rgb(w.palette, rgb);
        for (int i = 0; i < 16; ++i) w.surface_colours[i] = SDL_MapRGB(surface->format, rgb[i].r, rgb[i].g, rgb[i].b);
        w.surface_black = SDL_MapRGB(surface->format, 0, 0, 0);
        w.surface_format = surface->format->format;
    }
    w.surface = surface;
    w.surface_w = surface->w;
    w.surface_h = surface->h;

    const SDL_Rect whole{0, 0, surface->w, surface->h};
    const SDL_Rect pic = picture_rect(w, surface->w, surface->h);
    // A picture shrunk to fit has no whole factor to map a rectangle by.
    if (pic.w < frame_width) w.redraw_all = true;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        w.redraw_all = true;
        return;
    }
    SDL_Rect d;
    if (w.redraw_all) {
        SDL_FillRect(surface, nullptr, w.surface_black);
        if (intersect(pic, whole, d)) draw_into_surface(w, surface, pic, d);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(w.window);
        w.redraw_all = false;
    } else {
        const int scale = pic.w / frame_width;
        const SDL_Rect changed{pic.x + w.up_x0 * scale, pic.y + w.up_y0 * scale, (w.up_x1 - w.up_x0 + 1) * scale,
                               (w.up_y1 - w.up_y0 + 1) * scale};
        const bool visible = w.up_x0 <= w.up_x1 && intersect(changed, whole, d);
        if (visible) draw_into_surface(w, surface, pic, d);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (visible) SDL_UpdateWindowSurfaceRects(w.window, &d, 1);
    }
    w.up_x0 = 0, w.up_x1 = -1;
}

void present_with_renderer(WindowState& w);

void present_now(WindowState& w) {
    w.last_present = now_ticks();  // the refresh this present is for began now
    if (w.use_surface) {
        present_to_surface(w);
    } else {
        present_with_renderer(w);
    }
    w.picture_pending = false;
    ++w.presents;
    if (w.stats) report_stats(w, false);
}

// Expose, resize, full screen: the whole window, border included.
void redraw_now(WindowState& w) {
    w.redraw_all = true;
    present_now(w);
}

void present_with_renderer(WindowState& w) {
    if (w.up_x0 <= w.up_x1) {
        if (w.screen) convert_rect(w, *w.screen, w.up_x0, w.up_y0, w.up_x1, w.up_y1);
        SDL_Rect r{w.up_x0, w.up_y0, w.up_x1 - w.up_x0 + 1, w.up_y1 - w.up_y0 + 1};
        SDL_UpdateTexture(w.texture, &r, w.argb.data() + r.y * frame_width + r.x, frame_width * 4);
        w.up_x0 = 0, w.up_x1 = -1;
    }
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_Rect dst = picture_rect(w, ow, oh);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    SDL_RenderPresent(w.renderer);
}

void present_if_due(WindowState& w) {
    if (w.picture_pending && present_due(w, now_ticks())) present_now(w);
}

bool create_texture(WindowState& w, std::string& error) {
    if (w.use_surface) {
        if (!SDL_GetWindowSurface(w.window)) {
            error = SDL_GetError();
            return false;
        }
        w.redraw_all = true;
        mark_upload(w, 0, 0, frame_width - 1, frame_height - 1);
        return true;
    }
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width,
                                  frame_height);
    if (!w.texture) {
        error = SDL_GetError();
        return false;
    }
    mark_upload(w, 0, 0, frame_width - 1, frame_height - 1);
    return true;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void save_screenshot(WindowState& w) {
    if (!w.screen) return;
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "korvell-%Y%m%d-%H%M%S", &local);
    std::string stem = w.options.screenshot_dir.empty() ? std::string(name) : w.options.screenshot_dir + "/" + name;
    std::string path = stem + ".png";
    for (int n = 2; file_exists(path); ++n) path = stem + "-" + std::to_string(n) + ".png";
    std::string error;
    if (write_png(path, *w.screen, error))
        write_stderr(("korvell: saved " + path + "\n").c_str());
    else
        write_stderr(("korvell: " + error + "\n").c_str());
}

// The screen the window is on, for full screen.
SDL_Rect display_bounds(const WindowState& w) {
    SDL_Rect b{0, 0, 0, 0};
    int d = w.window ? SDL_GetWindowDisplayIndex(w.window) : 0;
    if (SDL_GetDisplayBounds(d < 0 ? 0 : d, &b) != 0) b = SDL_Rect{0, 0, 0, 0};
    return b;
}

void set_fullscreen(WindowState& w, bool on) {
    if (on) {
        // Without a window manager nobody resizes the window for full screen: cover the
        // screen ourselves; with one, this is the size full screen gives anyway.
        SDL_Rect b = display_bounds(w);
        if (b.w > 0) {
            SDL_SetWindowBordered(w.window, SDL_FALSE);
            SDL_SetWindowPosition(w.window, b.x, b.y);
            SDL_SetWindowSize(w.window, b.w, b.h);
        }
        if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    } else {
        SDL_SetWindowFullscreen(w.window, 0);
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowSize(w.window, w.windowed_width, w.windowed_height);
        SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    w.fullscreen = on;
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    redraw_now(w);
}

void request_close(WindowState& w) {
    if (w.close_requested) return;
    w.close_requested = true;
    w.keys.push_back(KeyEvent{27, 1});  // ends the program as any key that is no command does
}

void handle_event(WindowState& w, const SDL_Event& e) {
    KeyEvent keys[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    WindowKeyAction action = WindowKeyAction::None;
    size_t n = translate_key_event(w.translator, e, keys, SDL_TEXTINPUTEVENT_TEXT_SIZE, &action);
    for (size_t i = 0; i < n; ++i)
        if (w.keys.size() < key_queue_limit) w.keys.push_back(keys[i]);
    if (action == WindowKeyAction::ToggleFullscreen && !w.foreign) set_fullscreen(w, !w.fullscreen);
    if (action == WindowKeyAction::SaveScreenshot) save_screenshot(w);

    switch (e.type) {
    case SDL_QUIT: request_close(w); break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: request_close(w); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: update_present_interval(w); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: redraw_now(w); break;
        default: break;
        }
        break;
    case SDL_RENDER_DEVICE_RESET: {
        std::string error;
        if (!w.use_surface && create_texture(w, error)) redraw_now(w);
        break;
    }
    default: break;
    }
}

void handle_pending_events(WindowState& w) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(w, e);
}

// --- The platform entries ---

void window_show(void* context, const ScreenState& screen, const Rect& changed) {
    WindowState& w = *static_cast<WindowState*>(context);
    ++w.frames;
    w.screen = &screen;
    take_picture(w, screen, changed);
    present_if_due(w);
}

void window_wait(void* context, double seconds) {
    WindowState& w = *static_cast<WindowState*>(context);
    if (!(seconds > 0.001)) seconds = 0.001;
    if (seconds > 1.0) seconds = 1.0;
    const uint64_t deadline = now_ticks() + uint64_t(seconds * double(w.ticks_per_second));
    for (;;) {
        present_if_due(w);
        const uint64_t now = now_ticks();
        if (now >= deadline) return;
        uint64_t until = deadline - now;
        if (w.picture_pending) until = std::min(until, w.last_present + w.present_interval - now);
        int ms = int(std::ceil(double(until) * 1000.0 / double(w.ticks_per_second)));
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, std::max(ms, 1))) {
            handle_event(w, e);
            handle_pending_events(w);
        }
    }
}

KeyResult window_take_key(void* context, KeyEvent* key) {
    WindowState& w = *static_cast<WindowState*>(context);
    // Asking the X server for events costs more than a whole frame at delay 0: once a
    // millisecond is plenty for keys.
    const uint64_t now = now_ticks();
    if (now - w.last_pump >= w.ticks_per_second / 1000) {
        w.last_pump = now;
        handle_pending_events(w);
    }
    present_if_due(w);
    if (w.keys.empty()) return KeyResult::None;
    *key = w.keys.front();
    w.keys.pop_front();
    return KeyResult::Key;
}

// Redirected standard input: wait for its next byte with the window kept alive; a close
// request reads as Esc once.
int window_read_input_byte(void* context) {
    WindowState& w = *static_cast<WindowState*>(context);
    return console_wait_input_byte(*w.base, &w, [](void* c, InputWait& wait) {
        WindowState& w = *static_cast<WindowState*>(c);
        handle_pending_events(w);
        present_if_due(w);
        if (w.close_requested && !w.close_delivered) {
            w.close_delivered = true;
            return 27;
        }
        wait.fd = w.x_fd;
        wait.events = POLLIN;
        wait.timeout_ms = w.picture_pending ? 5 : 100;
        return -1;
    });
}

// --- Opening ---

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The X server went away. Xlib's own answer is exit(), whose clean-up may wait on the dead
// connection; leave at once instead, with the terminal put back and one line said.
int on_x_connection_lost(Display* display) {
    restore_terminal_now();
    write_stderr((std::string("korvell: lost the connection to the X display '") + DisplayString(display) + "'\n").c_str());
    _exit(ExitDisplayLost);
}

// The X window to draw into for --root and --window-id; 0 with a message when there is none.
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

// SDL listens to no keys on a window it did not create: ask the X server for them. Button
// presses stay out: their owner may have them, and a second client asking is an error.
void select_foreign_input(WindowState& w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    Window xw = info.info.x11.window;
    auto previous = XSetErrorHandler(ignore_x_errors);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, xw, &attributes)) {
        long mask = attributes.your_event_mask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | ExposureMask;
        mask &= ~(ButtonPressMask | SubstructureRedirectMask | ResizeRedirectMask);
        XSelectInput(display, xw, mask);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
}

int x_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}

// An OpenGL renderer whose OpenGL is a software rasterizer (Mesa's llvmpipe and the like,
// as under Xvfb or without a graphics driver).
bool renders_on_the_cpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    const char* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
    if (!name) return false;
    return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software Rasterizer") ||
           std::strstr(name, "swrast");
}

bool open_own_window(WindowState& w, std::string& error) {
    int scale = w.options.scale;
    if (scale <= 0) {
        SDL_Rect usable;
        scale = 1;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            scale = std::max(1, std::min(usable.w / (frame_width + 2 * border), usable.h / (frame_height + 2 * border)));
    }
    w.windowed_width = (frame_width + 2 * border) * scale;
    w.windowed_height = (frame_height + 2 * border) * scale;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = w.windowed_width, height = w.windowed_height;
    // Hidden until the renderer is there: SDL may replace the window to suit its renderer.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (w.options.fullscreen) {
        SDL_Rect b = display_bounds(w);
        if (b.w > 0) x = b.x, y = b.y, width = b.w, height = b.h;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    }
    w.window = SDL_CreateWindow("KORVELL", x, y, width, height, flags);
    if (!w.window) {
        error = SDL_GetError();
        return false;
    }
    w.fullscreen = w.options.fullscreen;
    if (w.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (w.renderer && renders_on_the_cpu(w.renderer)) {
        // OpenGL on the processor costs several times what drawing into the window's own
        // surface does, and that sends only the part of the picture that changed.
        SDL_DestroyRenderer(w.renderer);
        w.renderer = nullptr;
    }
    w.use_surface = !w.renderer;
    SDL_ShowWindow(w.window);
    return true;
}

bool open_foreign_window(WindowState& w, std::string& error) {
    unsigned long id = foreign_window_id(w.options, error);
    if (id == 0) return false;
    w.foreign = true;
    w.window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(id)));
    if (!w.window) {
        error = SDL_GetError();
        return false;
    }
    select_foreign_input(w);
    w.use_surface = true;
    return true;
}

void destroy(WindowState* w) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    SDL_Quit();
    delete w;
}

}  // namespace

WindowState* open_window(const WindowOptions& options, ConsoleState& base, Platform& platform, std::string& error) {
    // The program handles its own signals; Ctrl+C is a key.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The software renderer draws into the window itself (shared memory), not through
    // an OpenGL texture; also the only way that works on a foreign window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const bool foreign = options.root || options.has_window_id;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = chosen && *chosen;
    if (!driver_chosen) {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!(x && *x) && (foreign || !(wayland && *wayland))) {
            error = foreign ? "no X display (DISPLAY is not set)" : "no display server (DISPLAY is not set)";
            return nullptr;
        }
        // Only the display servers the environment names: no fallback that draws nowhere.
        std::string drivers = x && *x ? "x11" : "";
        if (!foreign && wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char* x = std::getenv("DISPLAY");
        error = !driver_chosen && x && *x ? std::string("cannot open the X display '") + x + "'" : SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    // SDL falls back to drivers that draw nowhere; they are no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = "no display server could be reached";
        SDL_Quit();
        return nullptr;
    }
    XSetIOErrorHandler(on_x_connection_lost);
    auto* w = new WindowState;
    w->base = &base;
    w->options = options;
    w->ticks_per_second = SDL_GetPerformanceFrequency();
    const bool ok = foreign ? open_foreign_window(*w, error) : open_own_window(*w, error);
    if (ok && !w->use_surface) w->argb.assign(size_t(frame_width) * frame_height, 0xFF000000u);
    if (!ok || !create_texture(*w, error)) {
        if (error.empty()) error = "cannot open a window";
        destroy(w);
        return nullptr;
    }
    update_present_interval(*w);
    w->x_fd = x_connection_fd(w->window);
    w->stats = stats_wanted();
    w->started = w->stats_since = now_ticks();
    redraw_now(*w);

    platform = Platform{};
    platform.context = w;
    platform.input_redirected = base.input_redirected;
    platform.time_of_day = [](void* c) { return console_time_of_day(*static_cast<WindowState*>(c)->base); };
    platform.wait = window_wait;
    platform.take_key = window_take_key;
    platform.read_input_byte = window_read_input_byte;
    platform.show = window_show;
    platform.console_write = [](void* c, std::string_view t) {
        console_write(*static_cast<WindowState*>(c)->base, t);
    };
    platform.console_clear = [](void* c) { console_clear(*static_cast<WindowState*>(c)->base); };
    return w;
}

void close_window(WindowState* w) {
    if (!w) return;
    if (w->stats) report_stats(*w, true);
    destroy(w);
}

// --- The module's entry points (platform/module_abi.h) ---

const char* korvell_window_module_version() { return KORVELL_VERSION; }

WindowState* korvell_open_window(const WindowOptions* options, ConsoleState* base, Platform* platform,
                                 std::string* error) {
    return open_window(*options, *base, *platform, *error);
}

void korvell_close_window(WindowState* window) { close_window(window); }
