// Speed of the drawing services and of whole frames, with the physical limits (memset and
// memcpy of one frame) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "gfx/circle.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"
#include "gfx/screen.h"
#include "sys/platform.h"
#include "text/number_format.h"
#include "text/text_output.h"

namespace {

constexpr size_t frame_bytes = size_t(frame_width) * frame_height;

struct Bench {
    std::unique_ptr<ScreenState> screen = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> text = std::make_unique<TextState>();
    Bench() {
        init_screen(*screen);
        init_text(*text, nullptr);
        set_screen_mode(*screen, *text, 12);
    }
};

// Pictures for the fill: each is a frame to restore before every fill, and a start point.
struct FillPicture {
    std::vector<uint8_t> pixels;
    int x, y;
    uint8_t colour;
};

FillPicture empty_picture() { return {std::vector<uint8_t>(frame_bytes, 0), 320, 240, 5}; }

FillPicture disc_picture(int radius) {
    Bench b;
    draw_circle(*b.screen, 320, 240, float(radius + 1), 0);
    draw_circle(*b.screen, 320, 240, float(radius), 5);
    return {std::vector<uint8_t>(b.screen->frame.pixels, b.screen->frame.pixels + frame_bytes), 320, 240, 5};
}

FillPicture random_border_picture() {
    FillPicture p{std::vector<uint8_t>(frame_bytes, 0), 320, 240, 5};
    uint32_t state = 12345;
    for (uint8_t& px : p.pixels) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 8) % 100 < 40) px = 5;
    }
    p.pixels[240 * frame_width + 320] = 0;
    return p;
}

FillPicture enclosed_pixel_picture() {
    FillPicture p{std::vector<uint8_t>(frame_bytes, 0), 320, 240, 5};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) p.pixels[(240 + dy) * frame_width + 320 + dx] = 5;
    return p;
}

FillPicture make_picture(int which) {
    switch (which) {
    case 0: return empty_picture();
    case 1: return disc_picture(24);
    case 2: return disc_picture(100);
    case 3: return random_border_picture();
    default: return enclosed_pixel_picture();
    }
}

const char* picture_name(int which) {
    static const char* names[] = {"empty screen", "radius-24 disc", "radius-100 disc", "40% random border",
                                  "one enclosed pixel"};
    return names[which];
}

void BM_memset_frame(benchmark::State& state) {
    std::vector<uint8_t> frame(frame_bytes);
    uint8_t c = 0;
    for (auto _ : state) {
        std::memset(frame.data(), c++ & 15, frame_bytes);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memset_frame);

void BM_memcpy_frame(benchmark::State& state) {
    std::vector<uint8_t> a(frame_bytes, 1), b(frame_bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), frame_bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_frame);

// Restoring the picture is part of each iteration; BM_fill_restore_only measures it alone.
void BM_fill_restore_only(benchmark::State& state) {
    Bench b;
    FillPicture p = make_picture(int(state.range(0)));
    for (auto _ : state) {
        std::memcpy(b.screen->frame.pixels, p.pixels.data(), frame_bytes);
        benchmark::ClobberMemory();
    }
    state.SetLabel(picture_name(int(state.range(0))));
}
BENCHMARK(BM_fill_restore_only)->DenseRange(0, 4);

void BM_fill_region(benchmark::State& state) {
    Bench b;
    FillPicture p = make_picture(int(state.range(0)));
    for (auto _ : state) {
        std::memcpy(b.screen->frame.pixels, p.pixels.data(), frame_bytes);
        fill_region(*b.screen, float(p.x), float(p.y), p.colour, -1);
        benchmark::ClobberMemory();
    }
    state.SetLabel(picture_name(int(state.range(0))));
}
BENCHMARK(BM_fill_region)->DenseRange(0, 4);

// The empty screen without a restore: alternate the colour so every call repaints it all.
void BM_fill_region_empty_alternating(benchmark::State& state) {
    Bench b;
    int16_t c = 5;
    for (auto _ : state) {
        fill_region(*b.screen, 320, 240, c, -1);
        c = c == 5 ? 6 : 5;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_fill_region_empty_alternating);


void BM_draw_circle(benchmark::State& state) {
    Bench b;
    int16_t c = 1;
    for (auto _ : state) {
        draw_circle(*b.screen, 320, 240, float(state.range(0)), c);
        c = int16_t(c % 15 + 1);
    }
}
BENCHMARK(BM_draw_circle)->Arg(24)->Arg(100);

void BM_draw_line_across(benchmark::State& state) {
    Bench b;
    int16_t c = 1;
    for (auto _ : state) {
        b.screen->graphics_cursor = DevicePoint{0, 17};
        draw_line_to(*b.screen, 639, 463, c, -1);
        c = int16_t(c % 15 + 1);
    }
}
BENCHMARK(BM_draw_line_across);

void BM_fill_box_67(benchmark::State& state) {
    Bench b;
    int16_t c = 1;
    for (auto _ : state) {
        fill_box(*b.screen, 287, 207, 353, 273, c);
        c = int16_t(c % 15 + 1);
    }
}
BENCHMARK(BM_fill_box_67);

void BM_glyph_cell(benchmark::State& state) {
    Bench b;
    uint8_t code = 'A';
    for (auto _ : state) {
        draw_glyph(*b.text, *b.screen, 15, 40, code);
        code = uint8_t(code == 'Z' ? 'A' : code + 1);
    }
}
BENCHMARK(BM_glyph_cell);

void BM_print_countdown(benchmark::State& state) {
    Bench b;
    float v = 42.37f;
    for (auto _ : state) {
        locate_text(*b.text, *b.screen, 30, 76);
        print_formatted(*b.text, *b.screen, "###", v);
        v = v > 1 ? v - 0.01f : 60.0f;
    }
}
BENCHMARK(BM_print_countdown);

// A platform whose clock stands still and which has no keys: run_frame at delay 0.
TimeOfDay still_time(void*) { return TimeOfDay{12, 0, 0, 0}; }
bool no_key(void*, KeyEvent*) { return false; }

void BM_whole_frame(benchmark::State& state) {
    Platform platform;
    platform.time_of_day = still_time;
    platform.take_key = no_key;
    auto m = make_machine(platform);
    m->clock.simulated = true;
    m->clock.hundredths = 12 * 360000;
    start_display(*m);
    m->display.delay = 0;
    m->display.kind = float(state.range(0));
    m->display.first_segment = -1;
    for (auto _ : state) run_frame(*m);
    static const char* kinds[] = {"Discs", "Squares", "Triangles", "Lines"};
    state.SetLabel(kinds[state.range(0)]);
}
BENCHMARK(BM_whole_frame)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
