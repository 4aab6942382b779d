// Putting the picture on the display: through a texture when there is a renderer, or
// scaled here into the window's own surface when there is none; paced to the display's
// refresh, and counted for KORVELL_STATS.
#include <algorithm>
#include <bit>
#include <climits>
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

// One row of a picture at a whole factor: each frame pixel `scale` times, beginning
// `phase` pixels into the copies of source pixel `sx`.
template <int Bytes>
void replicate_row(const uint32_t* colours, const uint8_t* src, int sx, int phase, int scale, uint8_t* line,
                   int width) {
    int i = 0;
    while (i < width) {
        const uint32_t v = colours[src ? src[sx] & 15 : 16];
        const int n = std::min(scale - phase, width - i);
        for (int j = 0; j < n; ++j, ++i) {
            if constexpr (Bytes == 4)
                std::memcpy(line + ptrdiff_t(i) * 4, &v, 4);
            else
                put_pixel(line + ptrdiff_t(i) * Bytes, Bytes, v);
        }
        phase = 0;
        ++sx;
    }
}

void replicate(const WindowState& w, const SDL_Rect& pic, const SDL_Rect& d, uint8_t* pixels, int pitch, int bytes) {
    const int scale = pic.w / frame_width;
    const uint8_t* frame = w.screen ? w.screen->frame.pixels : nullptr;
    const int sx = (d.x - pic.x) / scale, phase = (d.x - pic.x) % scale;
    int sy = (d.y - pic.y) / scale, row_phase = (d.y - pic.y) % scale;
    const size_t row_bytes = size_t(d.w) * bytes;
    const uint8_t* previous = nullptr;
    for (int y = 0; y < d.h; ++y) {
        uint8_t* line = pixels + ptrdiff_t(y) * pitch;
        if (previous) {
            std::memcpy(line, previous, row_bytes);
        } else {
            const uint8_t* src = frame ? frame + ptrdiff_t(sy) * frame_width : nullptr;
            switch (bytes) {
            case 4: replicate_row<4>(w.surface_colours, src, sx, phase, scale, line, d.w); break;
            case 3: replicate_row<3>(w.surface_colours, src, sx, phase, scale, line, d.w); break;
            case 2: replicate_row<2>(w.surface_colours, src, sx, phase, scale, line, d.w); break;
            default: replicate_row<1>(w.surface_colours, src, sx, phase, scale, line, d.w); break;
            }
            previous = line;
        }
        if (++row_phase == scale) {
            row_phase = 0;
            ++sy;
            previous = nullptr;
        }
    }
}

bool intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
    return SDL_IntersectRect(&a, &b, &out) == SDL_TRUE;
}

void map_surface_colours(WindowState& w, const SDL_PixelFormat* format) {
    Rgb rgb[16];
    palette_to_rgb(w.palette, rgb);
    for (int i = 0; i < 16; ++i) w.surface_colours[i] = SDL_MapRGB(format, rgb[i].r, rgb[i].g, rgb[i].b);
    w.surface_colours[16] = SDL_MapRGB(format, 0, 0, 0);
    w.pixel_masks[0] = format->Rmask, w.pixel_masks[1] = format->Gmask, w.pixel_masks[2] = format->Bmask;
    w.surface_format = format->format;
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
    if (surface->format->format != w.surface_format) map_surface_colours(w, surface->format);
    w.surface = surface;
    w.surface_w = surface->w;
    w.surface_h = surface->h;

    const SDL_Rect whole{0, 0, surface->w, surface->h};
    const SDL_Rect pic = picture_rect(w, surface->w, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        w.redraw_all = true;
        return;
    }
    const int bytes = surface->format->BytesPerPixel;
    auto draw = [&](const SDL_Rect& d) {
        scale_into(w, pic, d,
                   static_cast<uint8_t*>(surface->pixels) + ptrdiff_t(d.y) * surface->pitch + ptrdiff_t(d.x) * bytes,
                   surface->pitch, bytes);
    };
    SDL_Rect d;
    if (w.redraw_all) {
        SDL_FillRect(surface, nullptr, w.surface_colours[16]);
        if (intersect(pic, whole, d)) draw(d);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(w.window);
        w.redraw_all = false;
    } else {
        SDL_Rect sent[pending_parts];
        int count = 0;
        for (int i = 0; i < w.pending_count; ++i) {
            if (intersect(picture_part(pic, w.pending[i]), whole, d)) {
                draw(d);
                sent[count++] = d;
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (count > 0) SDL_UpdateWindowSurfaceRects(w.window, sent, count);
    }
    w.pending_count = 0;
}

void present_with_renderer(WindowState& w) {
    for (int i = 0; i < w.pending_count; ++i) {
        const Rect& u = w.pending[i];
        if (w.screen) convert_rect(w, *w.screen, u);
        SDL_Rect r{u.x0, u.y0, rect_width(u), rect_height(u)};
        SDL_UpdateTexture(w.texture, &r, w.argb.data() + r.y * frame_width + r.x, frame_width * 4);
    }
    w.pending_count = 0;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_Rect dst = picture_rect(w, ow, oh);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    SDL_RenderPresent(w.renderer);
}

void mark_whole_picture(WindowState& w) {
    w.pending[0] = Rect{0, 0, frame_width - 1, frame_height - 1};
    w.pending_count = 1;
}

int64_t area(const Rect& r) { return int64_t(rect_width(r)) * rect_height(r); }

Rect united(Rect a, const Rect& b) {
    unite(a, b);
    return a;
}

// A changed part joins the pending ones: into one it overlaps or that covers it, or beside
// them; with no place left, the two whose union adds the least are joined.
void add_pending(WindowState& w, Rect r) {
    for (;;) {
        int join = -1;
        for (int i = 0; i < w.pending_count && join < 0; ++i) {
            const Rect& p = w.pending[i];
            if (r.x0 <= p.x1 + 1 && p.x0 <= r.x1 + 1 && r.y0 <= p.y1 + 1 && p.y0 <= r.y1 + 1) join = i;
        }
        if (join < 0) break;
        r = united(r, w.pending[join]);
        w.pending[join] = w.pending[--w.pending_count];
    }
    if (w.pending_count < pending_parts) {
        w.pending[w.pending_count++] = r;
        return;
    }
    int best = 0;
    int64_t best_cost = INT64_MAX;
    for (int i = 0; i < w.pending_count; ++i) {
        const int64_t cost = area(united(r, w.pending[i])) - area(w.pending[i]) - area(r);
        if (cost < best_cost) best = i, best_cost = cost;
    }
    w.pending[best] = united(w.pending[best], r);
}

Rect clamped(const Rect& r) {
    return Rect{std::clamp(r.x0, 0, frame_width - 1), std::clamp(r.y0, 0, frame_height - 1),
                std::clamp(r.x1, 0, frame_width - 1), std::clamp(r.y1, 0, frame_height - 1)};
}

}  // namespace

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

void scale_into(const WindowState& w, const SDL_Rect& pic, const SDL_Rect& d, uint8_t* pixels, int pitch, int bytes) {
    if (pic.w >= frame_width)
        replicate(w, pic, d, pixels, pitch, bytes);
    else
        shrink_into(w, pic, d, pixels, pitch, bytes, w.pixel_masks);
}

uint32_t pack_pixel(const uint32_t masks[3], uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t value[3] = {r, g, b};
    uint32_t pixel = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t mask = masks[i];
        if (mask == 0) continue;
        const int bits = std::popcount(mask);
        const uint32_t v = bits >= 8 ? uint32_t(value[i]) << (bits - 8) : uint32_t(value[i]) >> (8 - bits);
        pixel |= (v << std::countr_zero(mask)) & mask;
    }
    return pixel;
}

std::string sdl_failure(const char* what) {
    const char* reason = SDL_GetError();
    return reason && *reason ? std::string(what) + ": " + reason : std::string(what);
}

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
        // The parts the frame buffer kept apart; a caller that gave another rectangle (no
        // parts, or parts that are not its own) is taken at its word.
        bool own_parts = s.frame.taken_count > 0;
        Rect parts_union;
        for (int i = 0; i < s.frame.taken_count; ++i) unite(parts_union, s.frame.taken[i]);
        own_parts = own_parts && parts_union == changed;
        for (int i = 0; i < (own_parts ? s.frame.taken_count : 1); ++i) {
            const Rect r = clamped(own_parts ? s.frame.taken[i] : changed);
            if (rect_empty(r)) continue;
            add_pending(w, r);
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
        if (w.path == DrawPath::XImage) map_x_colours(w);
        w.picture_pending = true;
    }
}

void present_now(WindowState& w) {
    w.last_present = now_ticks();  // the refresh this present is for began now
    switch (w.path) {
    case DrawPath::Renderer: present_with_renderer(w); break;
    case DrawPath::XImage: present_x_picture(w); break;
    case DrawPath::Surface: present_to_surface(w); break;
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

bool create_texture(WindowState& w, std::string& error) {
    if (w.path != DrawPath::Renderer) {
        SDL_ClearError();
        if (w.path == DrawPath::Surface && !SDL_GetWindowSurface(w.window)) {
            error = sdl_failure("the display server offers no window surface");
            return false;
        }
        w.redraw_all = true;
        mark_whole_picture(w);
        return true;
    }
    if (w.texture) SDL_DestroyTexture(w.texture);
    SDL_ClearError();
    w.texture =
        SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width, frame_height);
    if (!w.texture) {
        error = sdl_failure("the renderer makes no texture");
        return false;
    }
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
    const char* way = w.path == DrawPath::XImage                    ? "X image"
                      : w.path == DrawPath::Surface                 ? "window surface"
                      : SDL_GetRendererInfo(w.renderer, &info) == 0 ? info.name
                                                                    : "?";
    char text[200];
    std::snprintf(text, sizeof text, "korvell: %s %.1f s: %.1f frames/s, %.1f presents/s (%s%s)\n",
                  whole_run ? "whole run" : "last", seconds, double(frames) / seconds, double(presents) / seconds, way,
                  w.path == DrawPath::Renderer ? " renderer" : "");
    write_stderr(text);
    w.stats_since = now;
    w.stats_frames = w.frames;
    w.stats_presents = w.presents;
}
