// Speed of the drawing services and of whole frames, with the physical limits (memset and
// memcpy of one frame) in the same run.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "core/platform.h"
#include "gfx/circle.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"
#include "gfx/screen.h"
#include "text/number_format.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

namespace {

constexpr size_t frame_bytes = size_t(frame_width) * frame_height;

struct Bench {
    std::unique_ptr<ScreenState> screen = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> text = std::make_unique<TextState>();
    FillSpans spans;
    Bench() {
        init_screen(*screen);
        init_text(*text);
        set_screen_mode(*screen, *text, 12);
    }
};

// A copy of a frame placed so that its address is half a page away from `dst` modulo the
// page size: on this machine a memcpy between buffers at the same page offset runs ten times
// slower, which would measure the allocator instead of the copy.
struct FrameCopy {
    std::vector<uint8_t> storage = std::vector<uint8_t>(frame_bytes + 8192);
    uint8_t* data = nullptr;
    FrameCopy(const uint8_t* dst, const uint8_t* contents) {
        uintptr_t want = (uintptr_t(dst) + 2048) & 4095;
        uintptr_t base = uintptr_t(storage.data());
        data = storage.data() + ((want - base) & 4095);
        std::memcpy(data, contents, frame_bytes);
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

// 40 % border pixels from a fixed seed; the fill starts in the largest region.
FillPicture random_border_picture() {
    FillPicture p{std::vector<uint8_t>(frame_bytes, 0), 0, 0, 5};
    uint32_t state = 12345;
    for (uint8_t& px : p.pixels) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 8) % 100 < 40) px = 5;
    }
    std::vector<int> region(frame_bytes, -1), stack;
    size_t best = 0;
    for (size_t start = 0; start < frame_bytes; ++start) {
        if (p.pixels[start] == 5 || region[start] >= 0) continue;
        size_t count = 0;
        stack.assign(1, int(start));
        region[start] = int(start);
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            ++count;
            int x = i % frame_width, y = i / frame_width;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= frame_width || n[1] < 0 || n[1] >= frame_height) continue;
                int j = n[1] * frame_width + n[0];
                if (p.pixels[size_t(j)] == 5 || region[size_t(j)] >= 0) continue;
                region[size_t(j)] = int(start);
                stack.push_back(j);
            }
        }
        if (count > best) {
            best = count;
            p.x = int(start % frame_width);
            p.y = int(start / frame_width);
        }
    }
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
    std::vector<uint8_t> b(frame_bytes, 2), ones(frame_bytes, 1);
    FrameCopy a(b.data(), ones.data());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data, frame_bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_frame);

// The rows and columns that one fill of the picture changes: restoring just them keeps
// the restore small next to the fill of a small region.
struct Changed {
    int x0 = frame_width, x1 = -1, y0 = frame_height, y1 = -1;
};
Changed changed_by_fill(const FillPicture& p) {
    Bench b;
    std::memcpy(b.screen->frame.pixels, p.pixels.data(), frame_bytes);
    fill_region(*b.screen, b.spans, float(p.x), float(p.y), p.colour, -1);
    Changed c;
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            if (b.screen->frame.pixels[y * frame_width + x] != p.pixels[size_t(y * frame_width + x)]) {
                if (x < c.x0) c.x0 = x;
                if (x > c.x1) c.x1 = x;
                if (y < c.y0) c.y0 = y;
                if (y > c.y1) c.y1 = y;
            }
    return c;
}
void restore(uint8_t* dst, const uint8_t* src, const Changed& c) {
    if (c.x1 - c.x0 + 1 == frame_width) {
        std::memcpy(dst + c.y0 * frame_width, src + c.y0 * frame_width, size_t((c.y1 - c.y0 + 1) * frame_width));
        return;
    }
    for (int y = c.y0; y <= c.y1; ++y)
        std::memcpy(dst + y * frame_width + c.x0, src + y * frame_width + c.x0, size_t(c.x1 - c.x0 + 1));
}

// Restoring the changed part of the picture is part of each iteration;
// BM_fill_restore_only measures it alone.
void BM_fill_restore_only(benchmark::State& state) {
    Bench b;
    FillPicture p = make_picture(int(state.range(0)));
    FrameCopy source(b.screen->frame.pixels, p.pixels.data());
    std::memcpy(b.screen->frame.pixels, source.data, frame_bytes);
    const Changed c = changed_by_fill(p);
    for (auto _ : state) {
        restore(b.screen->frame.pixels, source.data, c);
        benchmark::ClobberMemory();
    }
    state.SetLabel(picture_name(int(state.range(0))));
}
BENCHMARK(BM_fill_restore_only)->DenseRange(0, 4);

void BM_fill_region(benchmark::State& state) {
    Bench b;
    FillPicture p = make_picture(int(state.range(0)));
    FrameCopy source(b.screen->frame.pixels, p.pixels.data());
    std::memcpy(b.screen->frame.pixels, source.data, frame_bytes);
    const Changed c = changed_by_fill(p);
    for (auto _ : state) {
        restore(b.screen->frame.pixels, source.data, c);
        fill_region(*b.screen, b.spans, float(p.x), float(p.y), p.colour, -1);
        benchmark::ClobberMemory();
    }
    state.SetLabel(picture_name(int(state.range(0))));
}
BENCHMARK(BM_fill_region)->DenseRange(0, 4);

// The peer: OpenCV's flood fill of the same picture from the same point, 4-connected, over
// the pixels equal to the seed's (every pixel that is not border in these pictures), in
// place, with the same restore before every call. Both pictures out are checked equal first.
void cv_fill(uint8_t* pixels, const FillPicture& p) {
    cv::Mat image(frame_height, frame_width, CV_8UC1, pixels);
    cv::floodFill(image, cv::Point(p.x, p.y), cv::Scalar(p.colour), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
}

void BM_cv_flood_fill(benchmark::State& state) {
    Bench b;
    FillPicture p = make_picture(int(state.range(0)));
    std::vector<uint8_t> peer = p.pixels;
    cv_fill(peer.data(), p);
    std::memcpy(b.screen->frame.pixels, p.pixels.data(), frame_bytes);
    fill_region(*b.screen, b.spans, float(p.x), float(p.y), p.colour, -1);
    if (std::memcmp(peer.data(), b.screen->frame.pixels, frame_bytes) != 0) {
        state.SkipWithError("cv::floodFill and fill_region paint different pictures");
        return;
    }
    FrameCopy source(b.screen->frame.pixels, p.pixels.data());
    std::memcpy(b.screen->frame.pixels, source.data, frame_bytes);
    const Changed c = changed_by_fill(p);
    for (auto _ : state) {
        restore(b.screen->frame.pixels, source.data, c);
        cv_fill(b.screen->frame.pixels, p);
        benchmark::ClobberMemory();
    }
    state.SetLabel(picture_name(int(state.range(0))));
}
BENCHMARK(BM_cv_flood_fill)->DenseRange(0, 4);

// The empty screen without a restore: alternate the colour so every call repaints it all.
void BM_fill_region_empty_alternating(benchmark::State& state) {
    Bench b;
    int16_t c = 5;
    for (auto _ : state) {
        fill_region(*b.screen, b.spans, 320, 240, c, -1);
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
KeyResult no_key(void*, KeyEvent*) { return KeyResult::None; }

void BM_whole_frame(benchmark::State& state) {
    Platform platform;
    platform.time_of_day = still_time;
    platform.take_key = no_key;
    auto m = make_machine(platform);
    m->clock.simulated = true;
    m->clock.hundredths = 12 * 360000;
    start_display(*m);
    m->display.delay = 0;
    m->display.kind = PatternKind(state.range(0));
    m->display.first_segment = true;
    for (auto _ : state) run_frame(*m);
    static const char* kinds[] = {"Discs", "Squares", "Triangles", "Lines"};
    state.SetLabel(kinds[state.range(0)]);
}
BENCHMARK(BM_whole_frame)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
