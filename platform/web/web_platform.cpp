#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <cstring>

#include "gfx/palette.h"
#include "gfx/screen.h"

namespace {

// The bodies are JavaScript, not C++ for the formatter.
// clang-format off

// The local time of day in hundredths. Date.now() is cheap; the zone's offset comes from a
// Date object, made again only when the minute turns: offsets change only on whole minutes.
EM_JS(int, page_local_hundredths, (), {
    var now = Date.now();
    if (!(now < Module.korvellZoneUntil)) {
        Module.korvellZoneOffset = new Date(now).getTimezoneOffset() * 60000;
        Module.korvellZoneUntil = now - now % 60000 + 60000;
    }
    var day = 86400000;
    var local = ((now - Module.korvellZoneOffset) % day + day) % day;
    return Math.floor(local / 10);
});

// The whole picture is one ImageData over the module's memory, made again if the memory grew;
// only the changed rectangle of it is put on the canvas.
EM_JS(void, page_put_picture, (const uint32_t* pixels, int x, int y, int w, int h), {
    var image = Module.korvellImage;
    if (!image || image.data.buffer !== HEAPU8.buffer || Module.korvellImagePixels !== pixels) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, 640 * 480 * 4), 640, 480);
        Module.korvellImage = image;
        Module.korvellImagePixels = pixels;
    }
    var canvas = document.getElementById("screen");
    if (!Module.korvellContext || Module.korvellContext.canvas !== canvas)
        Module.korvellContext = canvas.getContext("2d", {alpha: false, desynchronized: true});
    Module.korvellContext.putImageData(image, 0, 0, x, y, w, h);
});

// clang-format on

WebPlatformState& state(void* context) { return *static_cast<WebPlatformState*>(context); }

TimeOfDay time_of_day(void* context) {
    WebPlatformState& web = state(context);
    if (web.clock_reading < 0) web.clock_reading = page_local_hundredths();
    int n = web.clock_reading;
    TimeOfDay t;
    t.hundredths = n % 100;
    n /= 100;
    t.seconds = n % 60;
    n /= 60;
    t.minutes = n % 60;
    t.hours = n / 60;
    return t;
}

KeyResult take_key(void* context, KeyEvent* key) {
    WebPlatformState& web = state(context);
    if (web.keys_taken == web.keys.size()) {
        web.keys.clear();
        web.keys_taken = 0;
        return KeyResult::None;
    }
    *key = web.keys[web.keys_taken++];
    return KeyResult::Key;
}

void show(void* context, const ScreenState& screen, const ChangedParts& changed, int64_t) {
    WebPlatformState& web = state(context);
    if (web.picture_kept) return;
    web.screen = &screen;
    unite(web.pending, changed_union(changed));
}

// The program has ended: the last picture stays on the canvas, drawn as it was shown.
void leave_picture(void* context) {
    WebPlatformState& web = state(context);
    web_draw(web);
    web.picture_kept = true;
}

void console_write(void* context, const char* utf8, size_t n) { state(context).console.append(utf8, n); }
void console_clear(void* context) { state(context).console.clear(); }

// Bytes R, G, B, A in memory, as ImageData holds them.
uint32_t rgba_of(const uint8_t rgb[3]) {
    return uint32_t(level_to_8bit(rgb[0])) | uint32_t(level_to_8bit(rgb[1])) << 8 |
           uint32_t(level_to_8bit(rgb[2])) << 16 | 0xFF000000u;
}

// The box around the pixels that are not colour 0, empty when there are none: a word of
// eight pixels at a time finds the rows with any.
Rect not_background(const FrameBuffer& frame) {
    Rect r;
    for (int y = 0; y < frame_height; ++y) {
        const uint8_t* row = frame.pixels + size_t(y) * frame_width;
        uint64_t any = 0;
        for (int x = 0; x < frame_width; x += 8) {
            uint64_t word;
            std::memcpy(&word, row + x, sizeof word);
            any |= word;
        }
        if ((any & 0x0F0F0F0F0F0F0F0Full) == 0) continue;
        int x0 = 0, x1 = frame_width - 1;
        while ((row[x0] & 15) == 0) ++x0;
        while ((row[x1] & 15) == 0) --x1;
        unite(r, x0, y, x1, y);
    }
    return r;
}

}  // namespace

void open_web_platform(WebPlatformState& web, Platform& platform) {
    platform = Platform{};
    platform.context = &web;
    platform.time_of_day = time_of_day;
    platform.take_key = take_key;
    platform.show = show;
    platform.leave_picture = leave_picture;
    platform.console_write = console_write;
    platform.console_clear = console_clear;
    complete_platform(platform);
    web.rgba.reset(new uint32_t[size_t(frame_width) * frame_height]);
}

void web_type_key(WebPlatformState& web, KeyEvent key) { web.keys.push_back(key); }

void web_draw(WebPlatformState& web) {
    if (!web.screen || web.picture_kept) return;
    const ScreenState& screen = *web.screen;
    Rect r = web.pending;
    bool same_palette = web.drawn;
    for (int i = 0; i < 16 && same_palette; ++i)
        for (int c = 0; c < 3; ++c) same_palette = same_palette && web.drawn_palette[i][c] == screen.palette[i][c];
    if (!same_palette) {
        // A run's first drawing goes on a black canvas (see web_draw's contract): where colour
        // 0 is black, only the box around the rest, a small part of a first picture.
        const bool on_black = !web.drawn && rgba_of(screen.palette[0]) == 0xFF000000u;
        r = on_black ? not_background(screen.frame) : Rect{0, 0, frame_width - 1, frame_height - 1};
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) web.drawn_palette[i][c] = screen.palette[i][c];
        web.drawn = true;
    }
    web.pending = Rect{};
    if (rect_empty(r)) return;
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = rgba_of(screen.palette[i]);
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint8_t* from = screen.frame.pixels + size_t(y) * frame_width;
        uint32_t* to = web.rgba.get() + size_t(y) * frame_width;
        for (int x = r.x0; x <= r.x1; ++x) to[x] = colours[from[x] & 15];
    }
    page_put_picture(web.rgba.get(), r.x0, r.y0, rect_width(r), rect_height(r));
}
