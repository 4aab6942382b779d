// The drawing services with any points, radii, colours, styles and kinds: coordinates far
// off the screen, huge radii, -0.0, NaN and infinities. Only the system's failures may come
// out, every pixel stays a colour 0..15, and filled boxes and border fills (the border
// colour being the fill colour) paint exactly what they should, and a disc leaves what its
// circle and a fill from its centre do.
//
// Input: operations until the input ends, each an operation byte and its arguments. A
// number is a tag byte and then, by tag: 4 raw bytes; a 2-byte integer; a 2-byte integer
// plus one half; an index into a table of awkward values; or one byte near the screen.
// A colour is a tag byte and then 2 raw bytes or a small value.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gfx/circle.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"
#include "text/text_output.h"

namespace {

float number(FuzzInput& in) {
    static const float awkward[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        -0.0f,
        0.0f,
        0.5f,
        -0.5f,
        1.5f,
        2.5f,
        32767.0f,
        32767.5f,
        32767.49f,
        32768.0f,
        -32768.0f,
        -32768.5f,
        -32768.49f,
        -32769.0f,
        65535.0f,
        65536.0f,
        1e9f,
        -1e9f,
        1e30f,
        -1e30f,
        3.4028235e38f,
        1e-45f,
        639.0f,
        639.5f,
        640.0f,
        479.0f,
        479.5f,
        480.0f,
        -1.0f,
        16383.0f,
        -16384.0f,
        10000.0f,
        -10000.0f,
    };
    const uint8_t tag = in.u8();
    switch (tag % 8) {
    case 0: return in.f32();
    case 1: return float(in.i16());
    case 2: return float(in.i16()) + 0.5f;
    case 3: return awkward[in.u8() % (sizeof awkward / sizeof awkward[0])];
    default: return float(int(in.u8()) * 3 - 100);
    }
}

int16_t colour(FuzzInput& in) {
    const uint8_t tag = in.u8();
    if (tag & 1) return in.i16();
    return int16_t(int(tag >> 1) - 3);  // -3..124
}

struct Picture {
    std::vector<uint8_t> pixels;
    void take(const ScreenState& s) { pixels.assign(s.frame.pixels, s.frame.pixels + sizeof s.frame.pixels); }
};

// The 4-connected area of pixels other than `colour` around (x, y) inside the clip window,
// painted in `colour`: what a fill whose border colour is its fill colour leaves.
void reference_fill(std::vector<uint8_t>& p, const ClipWindow& w, int x, int y, uint8_t colour) {
    if (x < w.x_min || x > w.x_max || y < w.y_min || y > w.y_max) return;
    std::vector<int> stack;
    auto visit = [&](int px, int py) {
        if (px < w.x_min || px > w.x_max || py < w.y_min || py > w.y_max) return;
        uint8_t& v = p[size_t(py * frame_width + px)];
        if (v == colour) return;
        v = colour;
        stack.push_back(py * frame_width + px);
    };
    visit(x, y);
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        const int px = at % frame_width, py = at / frame_width;
        visit(px - 1, py);
        visit(px + 1, py);
        visit(px, py - 1);
        visit(px, py + 1);
    }
}

bool same_picture(const std::vector<uint8_t>& p, const ScreenState& s) {
    return std::memcmp(p.data(), s.frame.pixels, p.size()) == 0;
}

void after_call(const ScreenState& s) {
    FUZZ_CHECK(s.line_style == 0xFFFF);
    FUZZ_CHECK(s.drawing_colour <= s.max_colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    FuzzScreen fresh = fresh_fuzz_screen(true);
    auto& screen = fresh.screen;
    auto& text = fresh.text;
    ScreenState& s = *screen;
    FillSpans spans, service_spans;
    Picture before;

    for (int op = 0; op < 48 && !in.empty(); ++op) {
        const uint8_t which = in.u8();
        try {
            switch (which % 9) {
            case 0: {
                const float x = number(in), y = number(in);
                plot_point(s, x, y, colour(in));
                break;
            }
            case 1: {
                const float x = number(in), y = number(in);
                const int16_t c = colour(in);
                draw_line_to(s, x, y, c, in.i16());
                break;
            }
            case 2: {
                const float x1 = number(in), y1 = number(in), x2 = number(in), y2 = number(in);
                const int16_t c = colour(in);
                before.take(s);
                fill_box(s, x1, y1, x2, y2, c);
                // The rectangle between the two rounded corners, clipped, in the drawing colour.
                const DevicePoint p2 = s.graphics_cursor;
                const DevicePoint p1{int16_t(std::nearbyint(x1)), int16_t(std::nearbyint(y1))};
                const ClipWindow& w = s.clip_window;
                const int left = std::max<int>(std::min(p1.x, p2.x), w.x_min);
                const int right = std::min<int>(std::max(p1.x, p2.x), w.x_max);
                const int top = std::max<int>(std::min(p1.y, p2.y), w.y_min);
                const int bottom = std::min<int>(std::max(p1.y, p2.y), w.y_max);
                for (int y = top; y <= bottom; ++y)
                    for (int x = left; x <= right; ++x) before.pixels[size_t(y * frame_width + x)] = s.drawing_colour;
                FUZZ_CHECK(same_picture(before.pixels, s));
                break;
            }
            case 3: {
                const float x = number(in), y = number(in), r = number(in);
                const int16_t c = colour(in);
                if ((which / 9) % 2 == 0) {
                    draw_circle(s, x, y, r, c);
                    break;
                }
                // A disc: the whole screen as the circle and the fill from its centre leave it
                // on a copy, failures included.
                auto services = std::make_unique<ScreenState>(s);
                int expected = 0;
                try {
                    draw_circle(*services, x, y, r, c);
                    fill_region(*services, service_spans, x, y, c, -1);
                } catch (const ServiceFailure& f) {
                    expected = f.code;
                }
                try {
                    draw_disc(s, spans, x, y, r, c);
                } catch (const ServiceFailure& f) {
                    FUZZ_CHECK(f.code == expected && *services == s);
                    throw;
                }
                FUZZ_CHECK(expected == 0 && *services == s);
                break;
            }
            case 4: {
                const float x = number(in), y = number(in);
                const int16_t c = colour(in);
                const int16_t border = (in.u8() & 1) ? colour(in) : int16_t(-1);
                before.take(s);
                fill_region(s, spans, x, y, c, border);
                const uint8_t fill = s.drawing_colour;
                const int16_t b = border == -1 ? (c == -1 ? int16_t(s.foreground) : c) : border;
                const uint8_t low = uint8_t(uint16_t(b) & 0xFF);
                if ((low > s.max_colour ? s.max_colour : low) == fill) {
                    reference_fill(before.pixels, s.clip_window, s.graphics_cursor.x, s.graphics_cursor.y, fill);
                    FUZZ_CHECK(same_picture(before.pixels, s));
                }
                break;
            }
            case 5: {
                const float x = number(in), y = number(in);
                const int16_t c = colour(in);
                const int16_t border = (in.u8() & 1) ? colour(in) : int16_t(-1);
                fill_region_with_capacity(s, spans, x, y, c, border, in.u8());
                break;
            }
            case 6: {
                const bool has_start = in.u8() & 1;
                float start[2] = {number(in), number(in)};
                const float x = number(in), y = number(in);
                const int16_t c = colour(in);
                const int kind = (in.u8() & 1) ? in.i32() : int(in.u8() % 4);
                line_operation(s, has_start ? start : nullptr, x, y, c, kind, in.i16());
                break;
            }
            case 7: {
                DevicePoint a{in.i16(), in.i16()}, b{in.i16(), in.i16()};
                set_drawing_colour(s, colour(in));
                draw_segment(s, a, b);
                break;
            }
            default:
                // Now and then the text screen, where every drawing service must refuse.
                if (in.u8() & 1) {
                    clear_screen(s, *text);
                } else {
                    set_screen_mode(s, *text, s.mode == 12 ? 0 : 12);
                }
                break;
            }
        } catch (const ServiceFailure& f) {
            check_failure(f, true, (which % 9) == 5);
        }
        after_call(s);
    }
    if (s.mode == 12) check_pixels(s);
    return 0;
}
