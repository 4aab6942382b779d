#include "cli/frame_rate.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "text/font.h"

namespace {

// Everything but the frame buffer is copied whole at each show; the pixels only where changed.
static_assert(offsetof(ScreenState, frame) + sizeof(FrameBuffer) == sizeof(ScreenState),
              "the frame buffer is the last member of ScreenState");

FrameRatePlatform& rate_of(void* context) { return *static_cast<FrameRatePlatform*>(layer_of(context).owner); }

bool overlaps(const Rect& a, const Rect& b) {
    return !rect_empty(a) && !rect_empty(b) && a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

void copy_pixels(ScreenState& to, const ScreenState& from, const Rect& r) {
    const int x0 = std::max(r.x0, 0), x1 = std::min(r.x1, frame_width - 1);
    const int y0 = std::max(r.y0, 0), y1 = std::min(r.y1, frame_height - 1);
    if (x0 > x1 || y0 > y1) return;
    for (int y = y0; y <= y1; ++y)
        std::memcpy(&to.frame.pixels[y * frame_width + x0], &from.frame.pixels[y * frame_width + x0],
                    size_t(x1 - x0 + 1));
}

// The text right-aligned in the corner, over the picture beneath it (cells left of it show
// the picture), each character in the program's font as the text services draw it.
void draw_corner(ScreenState& out, const ScreenState& from, const char* text) {
    copy_pixels(out, from, frame_rate_corner);
    const int n = int(std::strlen(text));
    for (int i = 0; i < n; ++i) {
        const int x0 = frame_width - 8 * (n - i);
        const unsigned char* glyph = font_8x16[static_cast<unsigned char>(text[i])];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) out.frame.pixels[y * frame_width + x0 + x] = (glyph[y] & (0x80 >> x)) ? 15 : 0;
    }
}

void count_frame(FrameRatePlatform& f) {
    const int64_t now = f.now_ns();
    if (f.since < 0) {
        f.since = now;
        return;
    }
    ++f.frames;
    const int64_t elapsed = now - f.since;
    if (elapsed < 1000000000) return;
    char text[16];
    format_frame_rate(double(f.frames) * 1e9 / double(elapsed), text);
    f.text_changed = f.text_changed || std::strcmp(text, f.text) != 0;
    std::memcpy(f.text, text, sizeof text);
    f.since = now;
    f.frames = 0;
}

void show_with_rate(void* context, const ScreenState& s, const ChangedParts& changed, int64_t hundredths) {
    FrameRatePlatform& f = rate_of(context);
    ScreenState& out = *f.shown;
    const bool first = f.since < 0;
    count_frame(f);
    if (first) {
        out = s;
    } else {
        std::memcpy(static_cast<void*>(&out), static_cast<const void*>(&s), offsetof(ScreenState, frame));
        for (int i = 0; i < changed.count; ++i) copy_pixels(out, s, changed.part[i]);
    }
    out.frame.dirty = s.frame.dirty;
    std::memcpy(out.frame.dirty_cells, s.frame.dirty_cells, sizeof out.frame.dirty_cells);
    out.frame.taken = s.frame.taken;
    ChangedParts shown = changed;
    // The corner again when the rate changed or the picture under it did.
    if (f.text_changed || overlaps(changed_union(changed), frame_rate_corner)) {
        draw_corner(out, s, f.text);
        f.text_changed = false;
        if (shown.count < changed_parts_limit)
            shown.part[shown.count++] = frame_rate_corner;
        else
            unite(shown.part[shown.count - 1], frame_rate_corner);
    }
    f.layer.inner.show(f.layer.inner.context, out, shown, hundredths);
}

}  // namespace

void format_frame_rate(double fps, char (&text)[16]) {
    if (fps < 0) fps = 0;
    if (fps > 999999) fps = 999999;
    std::snprintf(text, sizeof text, fps < 99.95 ? "%.1f fps" : "%.0f fps", fps);
}

void show_frame_rate(FrameRatePlatform& f, Platform& platform, int64_t (*now_ns)()) {
    f.shown = std::make_unique<ScreenState>();
    f.now_ns = now_ns;
    Platform own;
    own.show = show_with_rate;
    platform = layered(f.layer, platform, own, &f);
}
