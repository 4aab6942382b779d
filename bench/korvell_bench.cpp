// Speed of the drawing services and of whole frames, with the physical limits (memset and
// memcpy of one frame) in the same run.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "app/patterns.h"
#include "core/platform.h"
#include "files/gif_encoder.h"
#include "gfx/circle.h"
#include "gfx/lines.h"
#include "gfx/palette.h"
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

// The GIF encoder on the frames of a recorded run: the 2,240 frames of `--start-time 12:00:00
// --frames 2240` at the default pause (all four displays), each the rectangle where the
// picture differs from the one before, as the recorder hands them over.
struct RecordedRun {
    std::vector<uint8_t> first;  // the first picture, written whole
    struct Frame {
        Rect rect;
        std::vector<uint8_t> pixels;  // the new picture inside `rect`, row by row
    };
    std::vector<Frame> frames;
    uint8_t palette[16][3] = {};
    uint32_t colours[16] = {};
    uint8_t order[16] = {};
    size_t pixels = 0;  // in all frames' rectangles
};

// The pixels where `a` and `b` differ: their bounding box (empty when none).
Rect changed_box(const uint8_t* a, const uint8_t* b) {
    Rect r;
    for (int y = 0; y < frame_height; ++y) {
        const uint8_t* ra = a + y * frame_width;
        const uint8_t* rb = b + y * frame_width;
        if (std::memcmp(ra, rb, frame_width) == 0) continue;
        int x0 = 0, x1 = frame_width - 1;
        while (ra[x0] == rb[x0]) ++x0;
        while (ra[x1] == rb[x1]) --x1;
        unite(r, x0, y, x1, y);
    }
    return r;
}

const RecordedRun& recorded_run() {
    static const RecordedRun run = [] {
        RecordedRun r;
        struct Shows {
            std::vector<uint8_t> last;
            RecordedRun* run;
        } shows{{}, &r};
        Platform platform;
        platform.context = &shows;
        platform.show = [](void* c, const ScreenState& screen, const ChangedParts&, int64_t) {
            auto& s = *static_cast<Shows*>(c);
            const uint8_t* now = screen.frame.pixels;
            if (s.last.empty()) {
                s.run->first.assign(now, now + frame_bytes);
                s.last = s.run->first;
                std::memcpy(s.run->palette, screen.palette, sizeof s.run->palette);
                return;
            }
            const Rect box = changed_box(s.last.data(), now);
            if (rect_empty(box)) return;
            RecordedRun::Frame f{box, {}};
            for (int y = box.y0; y <= box.y1; ++y) {
                const uint8_t* row = now + y * frame_width;
                f.pixels.insert(f.pixels.end(), row + box.x0, row + box.x1 + 1);
                std::memcpy(s.last.data() + y * frame_width + box.x0, row + box.x0, size_t(rect_width(box)));
            }
            s.run->pixels += f.pixels.size();
            s.run->frames.push_back(std::move(f));
        };
        complete_platform(platform);
        auto m = make_machine(platform);
        m->clock.simulated = true;
        m->clock.hundredths = 12 * 360000;
        m->frame_limit = 2240;
        run_display(*m);
        Rgb rgb[16];
        palette_to_rgb(r.palette, rgb);
        for (int i = 0; i < 16; ++i) r.colours[i] = pack_rgb(rgb[i]);
        // The recorder's colour order: by use in the first picture.
        size_t count[16] = {};
        for (uint8_t p : r.first) ++count[p & 15];
        uint8_t by_use[16];
        for (int i = 0; i < 16; ++i) by_use[i] = uint8_t(i);
        std::stable_sort(by_use, by_use + 16, [&](uint8_t a, uint8_t b) { return count[a] > count[b]; });
        for (int i = 0; i < 16; ++i) r.order[by_use[i]] = uint8_t(i);
        return r;
    }();
    return run;
}

GifFrame gif_frame(const RecordedRun& run, const uint8_t* pixels, const uint8_t* before, const Rect& rect) {
    GifFrame f;
    f.pixels = pixels;
    f.before = before;
    f.stride = frame_width;
    f.rect = rect;
    f.colours = run.colours;
    f.colours_before = run.colours;
    f.palette = run.palette;
    f.order = run.order;
    f.delay = 5;
    return f;
}

// Every frame after the first: the picture before and the new one are kept as two buffers,
// each frame's rectangle copied into one before it is coded and into the other after (two
// copies of the rectangle, a small part of the time).
void BM_gif_frames(benchmark::State& state) {
    const RecordedRun& run = recorded_run();
    std::vector<uint8_t> before = run.first, now = run.first, out;
    GifEncoder encoder;
    gif_reserve(encoder, frame_bytes);
    out.reserve(2 * frame_bytes);
    auto patch = [](std::vector<uint8_t>& to, const RecordedRun::Frame& f) {
        const size_t width = size_t(rect_width(f.rect));
        for (int y = f.rect.y0; y <= f.rect.y1; ++y)
            std::memcpy(to.data() + y * frame_width + f.rect.x0, f.pixels.data() + size_t(y - f.rect.y0) * width,
                        width);
    };
    size_t bytes = 0;
    for (auto _ : state) {
        std::memcpy(before.data(), run.first.data(), frame_bytes);
        std::memcpy(now.data(), run.first.data(), frame_bytes);
        bytes = 0;
        for (const auto& f : run.frames) {
            patch(now, f);
            out.clear();
            gif_put_frame(encoder, out, gif_frame(run, now.data(), before.data(), f.rect));
            bytes += out.size();
            patch(before, f);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(run.frames.size()));
    state.SetLabel(std::to_string(run.frames.size()) + " frames, " + std::to_string(run.pixels / run.frames.size()) +
                   " pixels and " + std::to_string(bytes / run.frames.size()) + " bytes a frame");
}
BENCHMARK(BM_gif_frames)->Unit(benchmark::kMillisecond);

// The first frame: the whole picture, nothing before it.
void BM_gif_whole_picture(benchmark::State& state) {
    const RecordedRun& run = recorded_run();
    GifEncoder encoder;
    gif_reserve(encoder, frame_bytes);
    std::vector<uint8_t> out;
    out.reserve(2 * frame_bytes);
    for (auto _ : state) {
        out.clear();
        gif_put_frame(encoder, out,
                      gif_frame(run, run.first.data(), nullptr, Rect{0, 0, frame_width - 1, frame_height - 1}));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(out.size()) + " bytes");
}
BENCHMARK(BM_gif_whole_picture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
