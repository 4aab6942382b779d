// The picture drawn into an X window by this program itself, where there is no GPU (as
// under Xvfb, over VNC, or with no graphics driver) and for the foreign windows of --root
// and --window-id. Each present sends only the changed parts, scaled here in bands of 64 KB: no client-side copy of the
// whole window, whatever its size, and no OpenGL in the process.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/window/window_internal.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None  // Xlib's; the enumerators of that name are ours

struct XPicture {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int bits_per_pixel = 0;
    std::vector<uint8_t> band;
};

namespace {

constexpr size_t band_bytes = 64 * 1024;

int bits_per_pixel_for(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count && formats; ++i)
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bits;
}

// Sends the part `d` of the window, the picture lying at `pic`, in bands.
void put_part(WindowState& w, XPicture& x, const SDL_Rect& pic, const SDL_Rect& d) {
    const int bytes = x.bits_per_pixel / 8;
    const int pitch = (d.w * bytes + 3) & ~3;
    const int rows = std::max(1, std::min(d.h, int(band_bytes / size_t(pitch))));
    if (x.band.size() < size_t(pitch) * rows) x.band.resize(size_t(pitch) * rows);
    for (int y = 0; y < d.h; y += rows) {
        const int h = std::min(rows, d.h - y);
        const SDL_Rect part{d.x, d.y + y, d.w, h};
        scale_into(w, pic, part, x.band.data(), pitch, bytes);
        XImage image{};
        image.width = d.w;
        image.height = h;
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(x.band.data());
        image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = image.byte_order;
        image.bitmap_pad = 32;
        image.depth = x.depth;
        image.bytes_per_line = pitch;
        image.bits_per_pixel = x.bits_per_pixel;
        image.red_mask = x.visual->red_mask;
        image.green_mask = x.visual->green_mask;
        image.blue_mask = x.visual->blue_mask;
        if (!XInitImage(&image)) return;
        XPutImage(x.display, x.window, x.gc, &image, 0, 0, part.x, part.y, unsigned(part.w), unsigned(part.h));
    }
}

// The black around the picture: four bands, so that the picture is never cleared first.
void fill_border(XPicture& x, const WindowState& w, const SDL_Rect& pic, int ow, int oh) {
    XSetForeground(x.display, x.gc, w.surface_colours[16]);
    const int right = pic.x + pic.w, bottom = pic.y + pic.h;
    if (pic.y > 0) XFillRectangle(x.display, x.window, x.gc, 0, 0, unsigned(ow), unsigned(pic.y));
    if (bottom < oh) XFillRectangle(x.display, x.window, x.gc, 0, bottom, unsigned(ow), unsigned(oh - bottom));
    if (pic.x > 0) XFillRectangle(x.display, x.window, x.gc, 0, pic.y, unsigned(pic.x), unsigned(pic.h));
    if (right < ow) XFillRectangle(x.display, x.window, x.gc, right, pic.y, unsigned(ow - right), unsigned(pic.h));
}

}  // namespace

bool open_x_picture(WindowState& w, std::string& error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) {
        error = "the window is no X window";
        return false;
    }
    auto x = std::make_unique<XPicture>();
    x->display = info.info.x11.display;
    x->window = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x->display, x->window, &attributes)) {
        error = "cannot ask the X server about the window";
        return false;
    }
    x->visual = attributes.visual;
    x->depth = attributes.depth;
    x->bits_per_pixel = bits_per_pixel_for(x->display, x->depth);
    // DirectColor as SDL sets it up (a linear ramp) holds the colours as TrueColor does.
    if ((x->visual->c_class != TrueColor && x->visual->c_class != DirectColor) ||
        !(x->bits_per_pixel == 8 || x->bits_per_pixel == 16 || x->bits_per_pixel == 24 || x->bits_per_pixel == 32)) {
        error = "the X window's pixels are not true colour";
        return false;
    }
    x->gc = XCreateGC(x->display, x->window, 0, nullptr);
    if (!x->gc) {
        error = "cannot draw into the X window";
        return false;
    }
    w.x_picture = x.release();
    map_x_colours(w);
    return true;
}

void close_x_picture(WindowState& w) {
    if (!w.x_picture) return;
    if (w.x_picture->gc) XFreeGC(w.x_picture->display, w.x_picture->gc);
    delete w.x_picture;
    w.x_picture = nullptr;
}

void map_x_colours(WindowState& w) {
    if (!w.x_picture) return;
    const Visual* v = w.x_picture->visual;
    Rgb rgb[16];
    palette_to_rgb(w.palette, rgb);
    w.pixel_masks[0] = uint32_t(v->red_mask), w.pixel_masks[1] = uint32_t(v->green_mask);
    w.pixel_masks[2] = uint32_t(v->blue_mask);
    for (int i = 0; i < 16; ++i) w.surface_colours[i] = pack_pixel(w.pixel_masks, rgb[i].r, rgb[i].g, rgb[i].b);
    w.surface_colours[16] = 0;
}

void present_x_picture(WindowState& w) {
    XPicture& x = *w.x_picture;
    int ow = 0, oh = 0;
    SDL_GetWindowSize(w.window, &ow, &oh);
    if (ow <= 0 || oh <= 0) return;
    if (ow != w.surface_w || oh != w.surface_h) w.redraw_all = true;
    w.surface_w = ow;
    w.surface_h = oh;
    const SDL_Rect whole{0, 0, ow, oh};
    const SDL_Rect pic = picture_rect(w, ow, oh);
    SDL_Rect d;
    if (w.redraw_all) {
        fill_border(x, w, pic, ow, oh);
        if (SDL_IntersectRect(&pic, &whole, &d)) put_part(w, x, pic, d);
        w.redraw_all = false;
    } else {
        for (int i = 0; i < w.pending_count; ++i) {
            const SDL_Rect part = picture_part(pic, w.pending[i]);
            if (SDL_IntersectRect(&part, &whole, &d)) put_part(w, x, pic, d);
        }
    }
    w.pending_count = 0;
    XFlush(x.display);
}
