// Putting the picture on the display: through a texture when there is a renderer, or
// scaled here into the window's own surface when there is none.
#include "platform/window/sdl/sdl_window.h"

#include <cstdio>

#include "gfx/palette.h"
#include "gfx/screen.h"

namespace {

SdlWindow& sdl(void* driver) { return *static_cast<SdlWindow*>(driver); }

void convert_rect(SdlWindow& w, const ScreenState& s, const Rect& r) {
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint8_t* src = s.frame.pixels + y * frame_width;
        uint32_t* dst = w.argb.data() + y * frame_width;
        for (int x = r.x0; x <= r.x1; ++x) dst[x] = w.colours[src[x] & 15];
    }
}

SDL_Rect sdl_rect(const PixelRect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

void map_surface_colours(SdlWindow& w, const SDL_PixelFormat* format) {
    w.pixels.masks[0] = format->Rmask, w.pixels.masks[1] = format->Gmask, w.pixels.masks[2] = format->Bmask;
    w.pixels.bytes = format->BytesPerPixel;
    // SDL's own mapping: a format with alpha gets it opaque.
    Rgb rgb[16];
    palette_to_rgb(w.base.palette, rgb);
    for (int i = 0; i < 16; ++i) w.pixels.value[i] = SDL_MapRGB(format, rgb[i].r, rgb[i].g, rgb[i].b);
    w.pixels.value[16] = SDL_MapRGB(format, 0, 0, 0);
    w.surface_format = format->format;
}

void present_to_surface(SdlWindow& w) {
    WindowBase& b = w.base;
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) {
        b.redraw_all = true;  // try again at the next present
        return;
    }
    // A resize gives a new surface, perhaps at the old address: its size tells it too.
    if (surface != w.surface || surface->w != w.surface_w || surface->h != w.surface_h ||
        surface->format->format != w.surface_format)
        b.redraw_all = true;
    if (surface->format->format != w.surface_format) map_surface_colours(w, surface->format);
    w.surface = surface;
    w.surface_w = surface->w;
    w.surface_h = surface->h;

    const PixelRect whole{0, 0, surface->w, surface->h};
    const PixelRect pic = picture_rect(b, surface->w, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        b.redraw_all = true;
        return;
    }
    const int bytes = surface->format->BytesPerPixel;
    auto draw = [&](const PixelRect& d) {
        scale_into(b, w.pixels, pic, d,
                   static_cast<uint8_t*>(surface->pixels) + ptrdiff_t(d.y) * surface->pitch + ptrdiff_t(d.x) * bytes,
                   surface->pitch);
    };
    PixelRect d;
    if (b.redraw_all) {
        SDL_FillRect(surface, nullptr, w.pixels.value[16]);
        if (intersect(pic, whole, d)) draw(d);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(w.window);
        b.redraw_all = false;
    } else {
        SDL_Rect sent[changed_parts_limit];
        int count = 0;
        for (int i = 0; i < b.changed.count; ++i) {
            if (intersect(picture_part(pic, b.changed.part[i]), whole, d)) {
                draw(d);
                sent[count++] = sdl_rect(d);
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (count > 0) SDL_UpdateWindowSurfaceRects(w.window, sent, count);
    }
    b.changed = ChangedParts{};
}

// The picture shrunk into its own texture, `pic`'s size: the parts of `changed` (all of it
// when the size is new) averaged again.
bool shrink_to_texture(SdlWindow& w, const PixelRect& pic, const Rect* changed, int count) {
    WindowBase& b = w.base;
    const PixelRect whole{0, 0, pic.w, pic.h};
    const Rect all{0, 0, frame_width - 1, frame_height - 1};
    if (!w.shrunk_texture || w.shrunk_w != pic.w || w.shrunk_h != pic.h) {
        if (w.shrunk_texture) SDL_DestroyTexture(w.shrunk_texture);
        w.shrunk_texture =
            SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, pic.w, pic.h);
        if (!w.shrunk_texture) return false;
        w.shrunk_w = pic.w, w.shrunk_h = pic.h;
        w.shrunk.assign(size_t(pic.w) * pic.h, 0);
        changed = &all, count = 1;
    }
    PixelFormat format;  // SDL_PIXELFORMAT_RGB888, the byte above blue unused
    format.masks[0] = 0xFF0000, format.masks[1] = 0xFF00, format.masks[2] = 0xFF;
    for (int i = 0; i < count; ++i) {
        PixelRect d;
        if (!intersect(picture_part(whole, changed[i]), whole, d)) continue;
        uint32_t* at = w.shrunk.data() + ptrdiff_t(d.y) * pic.w + d.x;
        scale_into(b, format, whole, d, reinterpret_cast<uint8_t*>(at), pic.w * 4);
        const SDL_Rect r = sdl_rect(d);
        SDL_UpdateTexture(w.shrunk_texture, &r, at, pic.w * 4);
    }
    return true;
}

void present_with_renderer(SdlWindow& w) {
    WindowBase& b = w.base;
    for (int i = 0; i < b.changed.count; ++i) {
        const Rect& u = b.changed.part[i];
        if (b.screen) convert_rect(w, *b.screen, u);
        SDL_Rect r{u.x0, u.y0, rect_width(u), rect_height(u)};
        SDL_UpdateTexture(w.texture, &r, w.argb.data() + r.y * frame_width + r.x, frame_width * 4);
    }
    // The output's own pixels (a HiDPI output has more than the window's size says): the
    // whole factor, or the shrink, is of those.
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_GetWindowSize(w.window, &ww, &wh);
    b.pixel_ratio = ww > 0 && ow >= ww ? ow / ww : 1;
    const PixelRect pic = picture_rect(b, ow, oh);
    SDL_Texture* shown = w.texture;
    if (pic.w < frame_width && pic.w > 0 && pic.h > 0) {
        if (shrink_to_texture(w, pic, b.changed.part, b.changed.count)) shown = w.shrunk_texture;
    } else if (w.shrunk_texture) {  // grown again: the shrunk picture's memory goes
        SDL_DestroyTexture(w.shrunk_texture);
        w.shrunk_texture = nullptr;
        std::vector<uint32_t>().swap(w.shrunk);
    }
    b.changed = ChangedParts{};
    b.redraw_all = false;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    const SDL_Rect dst = sdl_rect(pic);
    SDL_RenderCopy(w.renderer, shown, nullptr, &dst);
    SDL_RenderPresent(w.renderer);
}

}  // namespace

void present_sdl(void* driver, WindowBase&) {
    SdlWindow& w = sdl(driver);
    if (w.path == DrawPath::Renderer)
        present_with_renderer(w);
    else
        present_to_surface(w);
}

void sdl_palette_changed(void* driver, WindowBase& base) {
    SdlWindow& w = sdl(driver);
    Rgb rgb[16];
    palette_to_rgb(base.palette, rgb);
    for (int i = 0; i < 16; ++i) w.colours[i] = pack_rgb(rgb[i], 0xFF);
    w.surface_format = 0;
}

std::string sdl_failure(const char* what) {
    const char* reason = SDL_GetError();
    return reason && *reason ? std::string(what) + ": " + reason : std::string(what);
}

void update_present_interval(SdlWindow& w) {
    int refresh = 0;
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(w.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) refresh = mode.refresh_rate;
    set_refresh_rate(w.base, refresh);
}

bool create_texture(SdlWindow& w, std::string& error) {
    if (w.path != DrawPath::Renderer) {
        SDL_ClearError();
        if (!SDL_GetWindowSurface(w.window)) {
            error = sdl_failure("the display server offers no window surface");
            return false;
        }
        w.base.redraw_all = true;
        mark_whole_picture(w.base);
        return true;
    }
    if (w.texture) SDL_DestroyTexture(w.texture);
    // A device reset took the shrunk picture's texture too: made again at the next present.
    if (w.shrunk_texture) SDL_DestroyTexture(w.shrunk_texture);
    w.shrunk_texture = nullptr;
    SDL_ClearError();
    w.texture =
        SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width, frame_height);
    if (!w.texture) {
        error = sdl_failure("the renderer makes no texture");
        return false;
    }
    mark_whole_picture(w.base);
    return true;
}
