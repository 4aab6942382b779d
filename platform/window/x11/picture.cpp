// The picture drawn into the X window by this program itself: each present sends only the
// changed parts, scaled here in bands of 64 KB, so there is no client-side copy of the whole
// window, whatever its size, and no OpenGL in the process.
#include "platform/window/x11/x11_window.h"

#include <algorithm>
#include <bit>

#include "gfx/screen.h"

namespace {

constexpr size_t band_bytes = 64 * 1024;

X11Window& x11(void* driver) { return *static_cast<X11Window*>(driver); }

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
void put_part(X11Window& x, const PixelRect& pic, const PixelRect& d) {
    const int bytes = x.pixels.bytes;
    const int pitch = (d.w * bytes + 3) & ~3;
    const int rows = std::max(1, std::min(d.h, int(band_bytes / size_t(pitch))));
    if (x.band.size() < size_t(pitch) * rows) x.band.resize(size_t(pitch) * rows);
    for (int y = 0; y < d.h; y += rows) {
        const int h = std::min(rows, d.h - y);
        const PixelRect part{d.x, d.y + y, d.w, h};
        scale_into(x.base, x.pixels, pic, part, x.band.data(), pitch);
        XImage image{};
        image.width = d.w;
        image.height = h;
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(x.band.data());
        image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = image.byte_order;
        image.bitmap_pad = 32;
        image.depth = x.depth;
        image.bytes_per_line = pitch;
        image.bits_per_pixel = bytes * 8;
        image.red_mask = x.visual->red_mask;
        image.green_mask = x.visual->green_mask;
        image.blue_mask = x.visual->blue_mask;
        if (!XInitImage(&image)) return;
        XPutImage(x.display, x.window, x.gc, &image, 0, 0, part.x, part.y, unsigned(part.w), unsigned(part.h));
    }
}

// The black around the picture: four bands, so that the picture is never cleared first.
void fill_border(X11Window& x, const PixelRect& pic, int ow, int oh) {
    XSetForeground(x.display, x.gc, x.pixels.value[16]);
    const int right = pic.x + pic.w, bottom = pic.y + pic.h;
    if (pic.y > 0) XFillRectangle(x.display, x.window, x.gc, 0, 0, unsigned(ow), unsigned(pic.y));
    if (bottom < oh) XFillRectangle(x.display, x.window, x.gc, 0, bottom, unsigned(ow), unsigned(oh - bottom));
    if (pic.x > 0) XFillRectangle(x.display, x.window, x.gc, 0, pic.y, unsigned(pic.x), unsigned(pic.h));
    if (right < ow) XFillRectangle(x.display, x.window, x.gc, right, pic.y, unsigned(ow - right), unsigned(pic.h));
}

}  // namespace

bool open_x_picture(X11Window& x, std::string& error) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, x.window, &attributes)) {
        error = "cannot ask the X server about the window";
        return false;
    }
    x.visual = attributes.visual;
    x.depth = attributes.depth;
    x.width = attributes.width;
    x.height = attributes.height;
    const int bits = bits_per_pixel_for(x.display, x.depth);
    // DirectColor with a linear ramp (as its colour map starts) holds the colours as TrueColor does.
    if ((x.visual->c_class != TrueColor && x.visual->c_class != DirectColor) ||
        !(bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        error = "the X window's pixels are not true colour";
        return false;
    }
    x.pixels.bytes = bits / 8;
    x.pixels.masks[0] = uint32_t(x.visual->red_mask);
    x.pixels.masks[1] = uint32_t(x.visual->green_mask);
    x.pixels.masks[2] = uint32_t(x.visual->blue_mask);
    x.gc = XCreateGC(x.display, x.window, 0, nullptr);
    if (!x.gc) {
        error = "cannot draw into the X window";
        return false;
    }
    map_palette(x.base, x.pixels);
    return true;
}

void x_palette_changed(void* driver, WindowBase& base) { map_palette(base, x11(driver).pixels); }

void present_x(void* driver, WindowBase& base) {
    X11Window& x = x11(driver);
    const int ow = x.width, oh = x.height;
    if (ow <= 0 || oh <= 0) return;
    const PixelRect whole{0, 0, ow, oh};
    const PixelRect pic = picture_rect(base, ow, oh);
    PixelRect d;
    if (base.redraw_all) {
        fill_border(x, pic, ow, oh);
        if (intersect(pic, whole, d)) put_part(x, pic, d);
        base.redraw_all = false;
    } else {
        for (int i = 0; i < base.changed.count; ++i)
            if (intersect(picture_part(pic, base.changed.part[i]), whole, d)) put_part(x, pic, d);
    }
    base.changed = ChangedParts{};
    XFlush(x.display);
}
