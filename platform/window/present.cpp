// Putting the picture on the display: through a texture when there is a renderer, or
// scaled here into the window's own surface when there is none; paced to the display's
// refresh, and counted for KORVELL_STATS.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/system.h"
#include "platform/window/window_internal.h"

namespace {

bool present_due(const WindowState& w, uint64_t now) { return now - w.last_present >= w.present_interval; }

void convert_rect(WindowState& w, const ScreenState& s, const Rect& r) {
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint8_t* src = s.frame.pixels + y * frame_width;
        uint32_t* dst = w.argb.data() + y * frame_width;
        for (int x = r.x0; x <= r.x1; ++x) dst[x] = w.colours[src[x] & 15];
    }
}

// Where the picture goes in an output of ow x oh: a whole factor, centred on black.
SDL_Rect picture_rect(const WindowState& w, int ow, int oh) {
    const int margin = (w.foreign || w.fullscreen) ? 0 : 2 * window_border;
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
// A picture shrunk to fit is averaged instead.
void draw_into_surface(const WindowState& w, SDL_Surface* surface, const SDL_Rect& pic, const SDL_Rect& d) {
    if (pic.w < frame_width) return shrink_into_surface(w, surface, pic, d);
    const int bytes = surface->format->BytesPerPixel;
    const uint8_t* frame = w.screen ? w.screen->frame.pixels : nullptr;
    const uint8_t* previous = nullptr;
    int previous_sy = -1;
    for (int dy = d.y; dy < d.y + d.h; ++dy) {
        uint8_t* line =
            static_cast<uint8_t*>(surface->pixels) + ptrdiff_t(dy) * surface->pitch + ptrdiff_t(d.x) * bytes;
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
        const Rect& u = w.upload;
        bool visible = false;
        if (!rect_empty(u)) visible = intersect(picture_part(pic, u), whole, d);
        if (visible) draw_into_surface(w, surface, pic, d);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (visible) SDL_UpdateWindowSurfaceRects(w.window, &d, 1);
    }
    w.upload = Rect{};
}

void present_with_renderer(WindowState& w) {
    if (!rect_empty(w.upload)) {
        const Rect& u = w.upload;
        if (w.screen) convert_rect(w, *w.screen, u);
        SDL_Rect r{u.x0, u.y0, rect_width(u), rect_height(u)};
        SDL_UpdateTexture(w.texture, &r, w.argb.data() + r.y * frame_width + r.x, frame_width * 4);
        w.upload = Rect{};
    }
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_Rect dst = picture_rect(w, ow, oh);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    SDL_RenderPresent(w.renderer);
}

void mark_whole_picture(WindowState& w) { unite(w.upload, 0, 0, frame_width - 1, frame_height - 1); }

}  // namespace

void update_present_interval(WindowState& w) {
    int refresh = 0;
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(w.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) refresh = mode.refresh_rate;
    if (refresh <= 0 || refresh > 1000) refresh = 60;
    w.present_interval = w.ticks_per_second / uint64_t(refresh);
}

// The part of the frame buffer that changed since the last present: it is converted and
// uploaded only when presented, so that frames between two presents cost nothing here.
void take_picture(WindowState& w, const ScreenState& s, const Rect& changed) {
    if (!rect_empty(changed)) {
        const int x0 = std::clamp(changed.x0, 0, frame_width - 1), x1 = std::clamp(changed.x1, 0, frame_width - 1);
        const int y0 = std::clamp(changed.y0, 0, frame_height - 1), y1 = std::clamp(changed.y1, 0, frame_height - 1);
        if (x0 <= x1 && y0 <= y1) {
            unite(w.upload, x0, y0, x1, y1);
            w.picture_pending = true;
        }
    }
    if (!w.palette_known || std::memcmp(w.palette, s.palette, sizeof w.palette) != 0) {
        std::memcpy(w.palette, s.palette, sizeof w.palette);
        w.palette_known = true;
        Rgb rgb[16];
        palette_to_rgb(s.palette, rgb);
        for (int i = 0; i < 16; ++i) w.colours[i] = pack_rgb(rgb[i], 0xFF);
        mark_whole_picture(w);
        w.surface_format = 0;
        w.picture_pending = true;
    }
}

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

void redraw_now(WindowState& w) {
    w.redraw_all = true;
    present_now(w);
}

void present_if_due(WindowState& w) {
    if (w.picture_pending && present_due(w, now_ticks())) present_now(w);
}

bool create_texture(WindowState& w) {
    if (w.use_surface) {
        if (!SDL_GetWindowSurface(w.window)) return false;
        w.redraw_all = true;
        mark_whole_picture(w);
        return true;
    }
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture =
        SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width, frame_height);
    if (!w.texture) return false;
    mark_whole_picture(w);
    return true;
}

void report_stats(WindowState& w, bool whole_run) {
    const double now = monotonic_seconds();
    const double seconds = now - (whole_run ? w.started : w.stats_since);
    if (!whole_run && seconds < 5.0) return;
    const long frames = whole_run ? w.frames : w.frames - w.stats_frames;
    const long presents = whole_run ? w.presents : w.presents - w.stats_presents;
    SDL_RendererInfo info;
    const char* renderer = !w.use_surface && SDL_GetRendererInfo(w.renderer, &info) == 0 ? info.name : "?";
    char text[200];
    std::snprintf(text, sizeof text, "korvell: %s %.1f s: %.1f frames/s, %.1f presents/s (%s%s)\n",
                  whole_run ? "whole run" : "last", seconds, double(frames) / seconds, double(presents) / seconds,
                  w.use_surface ? "window surface" : renderer, w.use_surface ? "" : " renderer");
    write_stderr(text);
    w.stats_since = now;
    w.stats_frames = w.frames;
    w.stats_presents = w.presents;
}
