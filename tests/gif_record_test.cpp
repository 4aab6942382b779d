// The recorder: pictures fed in, the file decoded back with giflib (or libwebp) and composed
// as a player would, frame by frame, in colours: a frame may use a colour table of its own
// and mark the pixels it leaves as they were transparent.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/display_cycle.h"
#include "app/machine.h"
#include "cli/recording.h"
#include "core/clock.h"
#include "core/key_poll.h"
#include "core/random.h"
#include "files/gif_record.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "tests/scripted_platform.h"
#include "text/screen_mode.h"

namespace {

using Picture = std::vector<uint32_t>;  // RGB of each pixel

struct DecodedFrame {
    int left, top, width, height;
    int delay;
    int disposal;
    int transparent;
    bool local_colours;
    Picture composed;               // the canvas after this frame
    std::vector<uint32_t> colours;  // RGB of the colour map this frame uses
};

struct Decoded {
    int width = 0, height = 0;
    bool loops_forever = false;
    std::vector<uint32_t> global_colours;
    std::vector<DecodedFrame> frames;
};

std::vector<uint32_t> rgb_of(const ColorMapObject* map) {
    std::vector<uint32_t> out;
    for (int i = 0; map && i < map->ColorCount; ++i)
        out.push_back(uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
    return out;
}

Decoded decode(const std::string& path) {
    Decoded d;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(code);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.global_colours = rgb_of(gif->SColorMap);
    Picture canvas(size_t(d.width) * d.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& a = image.ExtensionBlocks[e];
            const ExtensionBlock& b = image.ExtensionBlocks[e + 1];
            if (a.Function == APPLICATION_EXT_FUNC_CODE && a.ByteCount == 11 &&
                std::memcmp(a.Bytes, "NETSCAPE2.0", 11) == 0 && b.Function == CONTINUE_EXT_FUNC_CODE &&
                b.ByteCount == 3 && b.Bytes[0] == 1 && b.Bytes[1] == 0 && b.Bytes[2] == 0)
                d.loops_forever = true;
        }
        GraphicsControlBlock gcb{};
        gcb.DelayTime = -1;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& desc = image.ImageDesc;
        const std::vector<uint32_t> colours = rgb_of(desc.ColorMap ? desc.ColorMap : gif->SColorMap);
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const int index = image.RasterBits[y * desc.Width + x];
                if (index == gcb.TransparentColor) continue;
                EXPECT_LT(index, int(colours.size())) << "frame " << i;
                if (index < int(colours.size()))
                    canvas[size_t(desc.Top + y) * d.width + desc.Left + x] = colours[index];
            }
        d.frames.push_back(DecodedFrame{desc.Left, desc.Top, desc.Width, desc.Height, gcb.DelayTime, gcb.DisposalMode,
                                        gcb.TransparentColor, desc.ColorMap != nullptr, canvas, colours});
    }
    DGifCloseFile(gif, &code);
    return d;
}

std::string temp_path(const char* name, const char* extension = ".gif") {
    return testing::TempDir() + "korvell_" + name + extension;
}

// The animation's frames as libwebp's own decoder composes them, each with the time it ends.
struct WebpFrame {
    int end_ms;
    Picture composed;
};
std::vector<WebpFrame> decode_webp(const std::string& path, int& loops) {
    std::vector<WebpFrame> frames;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return frames;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        ADD_FAILURE() << "cannot decode " << path;
        return frames;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    EXPECT_EQ(info.canvas_width, 640u);
    EXPECT_EQ(info.canvas_height, 480u);
    loops = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) {
            ADD_FAILURE() << "a frame of " << path << " does not decode";
            break;
        }
        Picture p(640 * 480);
        for (size_t i = 0; i < p.size(); ++i) {
            const uint8_t* c = rgba + 4 * i;
            EXPECT_EQ(c[3], 255) << "pixel " << i << " is not opaque";
            p[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
        frames.push_back(WebpFrame{end, std::move(p)});
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

std::unique_ptr<ScreenState> fresh_screen() {
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    return s;
}

// The screen as a player shows it: each pixel in its palette colour.
Picture picture_of(const ScreenState& s) {
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    Picture p(size_t(frame_width) * frame_height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = pack_rgb(rgb[s.frame.pixels[i] & 15]);
    return p;
}

void fill(ScreenState& s, int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y <= y1; ++y) fill_run(s, x0, x1, y, colour);
}

// A colour table's colours, in whatever order the encoder put them.
std::vector<uint32_t> sorted(std::vector<uint32_t> colours) {
    std::sort(colours.begin(), colours.end());
    return colours;
}

std::vector<uint32_t> rgb_of(const uint8_t palette[16][3]) {
    Rgb rgb[16];
    palette_to_rgb(palette, rgb);
    std::vector<uint32_t> out;
    for (const Rgb& c : rgb) out.push_back(pack_rgb(c));
    return out;
}

TEST(GifRecord, FramesComposeToTheShownPicturesWithTheirDurations) {
    const std::string path = temp_path("frames");
    RecordState r;
    std::string error;
    ASSERT_TRUE(open_recording(r, path, error)) << error;
    auto s = fresh_screen();

    set_pixel(*s, 10, 20, 3);
    record_picture(r, *s, take_dirty(s->frame), 0);
    const Picture first = picture_of(*s);
    fill(*s, 100, 200, 149, 209, 5);
    record_picture(r, *s, take_dirty(s->frame), 10);
    set_pixel(*s, 600, 470, 7);  // a hundredth later: replaces the picture before it
    record_picture(r, *s, take_dirty(s->frame), 11);
    const Picture second = picture_of(*s);
    record_picture(r, *s, take_dirty(s->frame), 25);  // no change: the frame lasts on
    set_pixel(*s, 0, 0, 15);
    record_picture(r, *s, take_dirty(s->frame), 30);
    const Picture third = picture_of(*s);
    ASSERT_TRUE(finish_recording(r, 45, error)) << error;
    EXPECT_EQ(r.frames_written, 3);

    const Decoded d = decode(path);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_TRUE(d.loops_forever);
    EXPECT_EQ(sorted(d.global_colours), sorted(rgb_of(default_palette)));
    ASSERT_EQ(d.frames.size(), 3u);
    struct Expected {
        int left, top, width, height, delay;
        const Picture* picture;
    } expected[] = {
        {0, 0, 640, 480, 10, &first},
        {100, 200, 501, 271, 20, &second},  // both changes of the merged pictures
        {0, 0, 1, 1, 15, &third},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DecodedFrame& f = d.frames[i];
        EXPECT_EQ(f.left, expected[i].left);
        EXPECT_EQ(f.top, expected[i].top);
        EXPECT_EQ(f.width, expected[i].width);
        EXPECT_EQ(f.height, expected[i].height);
        EXPECT_EQ(f.delay, expected[i].delay);
        EXPECT_EQ(f.disposal, DISPOSE_DO_NOT);
        EXPECT_FALSE(f.local_colours);
        EXPECT_TRUE(f.composed == *expected[i].picture);
    }
}

// Text cells drawn apart from the drawing reach the recorder as parts of their own: merged
// pictures with more parts than it keeps apart, a part changed back to what was written
// (the frame leaves it out), and a caller's own rectangle beside stale parts.
TEST(GifRecord, ChangedPartsAreTakenApartAndMergedIntoOneFrame) {
    const std::string path = temp_path("parts");
    RecordState r;
    std::string error;
    ASSERT_TRUE(open_recording(r, path, error)) << error;
    auto s = fresh_screen();
    auto cell = [&](int x, int y, uint8_t colour) {
        s->frame.pixels[y * frame_width + x] = colour;
        mark_cell_dirty(s->frame, x, x, y, y);
    };

    record_picture(r, *s, take_dirty(s->frame), 0);
    cell(5, 5, 9);
    cell(630, 470, 10);
    fill(*s, 300, 200, 320, 220, 4);
    record_picture(r, *s, take_dirty(s->frame), 10);
    ASSERT_EQ(s->frame.taken.count, 3);
    cell(5, 5, 0);  // back to what is written
    set_pixel(*s, 100, 100, 2);
    cell(400, 10, 11);
    record_picture(r, *s, take_dirty(s->frame), 11);
    cell(20, 300, 12);  // a fifth part apart: joined to the nearest
    record_picture(r, *s, take_dirty(s->frame), 11);
    const Picture merged = picture_of(*s);
    s->frame.pixels[400 * frame_width + 50] = 6;
    record_picture(r, *s, Rect{50, 400, 50, 400}, 20);
    const Picture last = picture_of(*s);
    ASSERT_TRUE(finish_recording(r, 30, error)) << error;

    const Decoded d = decode(path);
    ASSERT_EQ(d.frames.size(), 3u);
    const DecodedFrame& f = d.frames[1];
    EXPECT_EQ(f.left, 20);
    EXPECT_EQ(f.top, 10);
    EXPECT_EQ(f.width, 630 - 20 + 1);
    EXPECT_EQ(f.height, 470 - 10 + 1);
    EXPECT_EQ(f.delay, 10);
    EXPECT_TRUE(f.composed == merged);
    const DecodedFrame& g = d.frames[2];
    EXPECT_EQ(g.left, 50);
    EXPECT_EQ(g.top, 400);
    EXPECT_EQ(g.width, 1);
    EXPECT_EQ(g.height, 1);
    EXPECT_TRUE(g.composed == last);
}

// Parts of every width the copy treats apart, at both edges of the picture, each shown twice
// within one frame: the frame is the picture of the second show, every pixel of every part.
TEST(GifRecord, PartsOfEveryWidthAreTakenWhole) {
    const std::string path = temp_path("widths");
    RecordState r;
    std::string error;
    ASSERT_TRUE(open_recording(r, path, error)) << error;
    auto s = fresh_screen();
    record_picture(r, *s, take_dirty(s->frame), 0);
    int y = 0;
    for (int width : {1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 639, 640}) {
        for (int x0 : {0, frame_width - width}) {
            const Rect part{x0, y, x0 + width - 1, y + 2};
            for (int show = 1; show <= 2; ++show) {
                for (int py = part.y0; py <= part.y1; ++py)
                    for (int px = part.x0; px <= part.x1; ++px)
                        s->frame.pixels[py * frame_width + px] = uint8_t((px * 7 + py * 3 + show * 5) % 15 + 1);
                record_picture(r, *s, part, 1);
            }
            y += 4;
        }
    }
    const Picture shown = picture_of(*s);
    s->frame.pixels[479 * frame_width + 639] = 2;
    record_picture(r, *s, Rect{639, 479, 639, 479}, 10);
    ASSERT_TRUE(finish_recording(r, 20, error)) << error;

    const Decoded d = decode(path);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_TRUE(d.frames[0].composed == shown);
}

TEST(GifRecord, PaletteChangeRewritesTheWholePictureInItsColours) {
    const std::string path = temp_path("palette");
    RecordState r;
    std::string error;
    ASSERT_TRUE(open_recording(r, path, error)) << error;
    auto s = fresh_screen();
    fill(*s, 0, 0, 639, 479, 3);
    record_picture(r, *s, take_dirty(s->frame), 0);
    s->palette[3][0] = 63, s->palette[3][1] = 0, s->palette[3][2] = 0;
    record_picture(r, *s, take_dirty(s->frame), 5);  // same pixels, other colours: a change
    set_pixel(*s, 5, 5, 1);
    record_picture(r, *s, take_dirty(s->frame), 9);
    // Back to the first colours: a frame without a map of its own after frames with one
    // (giflib once lost its copy of the last map here, found by the fuzzer).
    const auto changed = std::vector<uint8_t>(&s->palette[0][0], &s->palette[0][0] + sizeof s->palette);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    record_picture(r, *s, take_dirty(s->frame), 12);
    ASSERT_TRUE(finish_recording(r, 15, error)) << error;
    std::memcpy(s->palette, changed.data(), sizeof s->palette);

    const Decoded d = decode(path);
    ASSERT_EQ(d.frames.size(), 4u);
    EXPECT_FALSE(d.frames[3].local_colours);
    EXPECT_EQ(d.frames[3].width * d.frames[3].height, 640 * 480);
    EXPECT_EQ(sorted(d.frames[0].colours), sorted(rgb_of(default_palette)));
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(d.frames[i].local_colours);
        EXPECT_EQ(sorted(d.frames[i].colours), sorted(rgb_of(s->palette)));
    }
    EXPECT_EQ(d.frames[1].width * d.frames[1].height, 640 * 480);
    EXPECT_EQ(d.frames[2].width * d.frames[2].height, 1);
    EXPECT_TRUE(d.frames[2].composed == picture_of(*s));
}

// Pictures shown one a tenth of a second after the other, each after a change of its own,
// recorded in both formats: each frame decoded must be the picture shown, in its colours,
// and last until the next.
struct Step {
    const char* name;
    void (*change)(ScreenState&);
};

// Sixteen pixels among noise, each changed to another colour of the sixteen.
int scattered_x(int c) { return 200 + 10 * c; }
int scattered_y(int c) { return 100 + 6 * c; }
void noise(ScreenState& s) {
    uint32_t seed = 12345;
    for (int y = 100; y < 200; ++y)
        for (int x = 200; x < 360; ++x) {
            seed = seed * 1103515245u + 12345u;
            set_pixel(s, x, y, uint8_t(seed >> 16 & 15));
        }
    for (int c = 0; c < 16; ++c) set_pixel(s, scattered_x(c), scattered_y(c), uint8_t((c + 1) % 16));
}

const Step steps[] = {
    {"a few pixels", [](ScreenState& s) { fill(s, 10, 10, 40, 40, 4); }},
    // Inside the rectangle of the next frame most pixels stay as they are.
    {"a frame around the square",
     [](ScreenState& s) {
         fill(s, 5, 5, 45, 5, 9);
         fill(s, 5, 45, 45, 45, 9);
     }},
    // Every colour changes somewhere in the frame, with unchanged pixels among them: no
    // index of the sixteen is free to mean "as before".
    {"noise", noise},
    {"all sixteen colours",
     [](ScreenState& s) {
         for (int c = 0; c < 16; ++c) set_pixel(s, scattered_x(c), scattered_y(c), uint8_t(c));
     }},
    // The palette changes under the recorder: pixels of the changed entries change colour
    // where the picture did not change at all, the others stay.
    {"half the palette",
     [](ScreenState& s) {
         for (int c = 0; c < 8; ++c) s.palette[c][0] = uint8_t((s.palette[c][0] + 21) % 64);
     }},
    {"the palette and the pixels",
     [](ScreenState& s) {
         s.palette[15][1] = 7;
         fill(s, 300, 120, 330, 200, 15);
         fill(s, 0, 470, 639, 479, 2);
     }},
    // Two entries of one colour: a pixel moving between them does not change.
    {"one colour twice",
     [](ScreenState& s) {
         std::memcpy(s.palette[6], s.palette[12], 3);
         fill(s, 400, 400, 420, 420, 6);
     }},
    {"and back", [](ScreenState& s) { fill(s, 400, 400, 420, 420, 12); }},
    {"nothing", [](ScreenState&) {}},
    {"the palette back", [](ScreenState& s) { std::memcpy(s.palette, default_palette, sizeof s.palette); }},
};

std::vector<Picture> record_steps(const std::string& path) {
    RecordState r;
    std::string error;
    EXPECT_TRUE(open_recording(r, path, error)) << error;
    auto s = fresh_screen();
    std::vector<Picture> shown;
    record_picture(r, *s, take_dirty(s->frame), 0);
    shown.push_back(picture_of(*s));
    int64_t now = 0;
    for (const Step& step : steps) {
        step.change(*s);
        now += 10;
        record_picture(r, *s, take_dirty(s->frame), now);
        shown.push_back(picture_of(*s));
    }
    EXPECT_TRUE(finish_recording(r, now + 10, error)) << error;
    return shown;
}

TEST(GifRecord, EveryFrameDecodesToThePictureShownInBothFormats) {
    const std::vector<Picture> shown = record_steps(temp_path("steps"));
    const Decoded d = decode(temp_path("steps"));
    // The show that changes nothing is no frame: the one before lasts twice as long.
    ASSERT_EQ(d.frames.size(), shown.size() - 1);
    bool any_transparent = false, past_sixteen = false;
    for (size_t i = 0, frame = 0; i < shown.size(); ++i) {
        if (i > 0 && std::string(steps[i - 1].name) == "nothing") continue;
        SCOPED_TRACE(i == 0 ? "first" : steps[i - 1].name);
        const DecodedFrame& f = d.frames[frame++];
        EXPECT_TRUE(f.composed == shown[i]);
        const bool before_nothing = i < shown.size() - 1 && std::string(steps[i].name) == "nothing";
        EXPECT_EQ(f.delay, before_nothing ? 20 : 10);
        EXPECT_EQ(f.disposal, DISPOSE_DO_NOT);
        any_transparent = any_transparent || f.transparent != NO_TRANSPARENT_COLOR;
        past_sixteen = past_sixteen || f.transparent >= 16;
    }
    EXPECT_TRUE(any_transparent);
    EXPECT_TRUE(past_sixteen);

    const std::string webp = temp_path("steps", ".webp");
    EXPECT_TRUE(record_steps(webp) == shown);
    int loops = -1;
    const std::vector<WebpFrame> frames = decode_webp(webp, loops);
    EXPECT_EQ(loops, 0);
    // Each frame shown from its start to the next's start: at every frame's end the
    // canvas is the picture shown just before it.
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "first" : steps[i - 1].name);
        const int until = int(i + 1) * 100;
        auto f = std::find_if(frames.begin(), frames.end(), [&](const WebpFrame& w) { return w.end_ms >= until; });
        ASSERT_NE(f, frames.end());
        EXPECT_TRUE(f->composed == shown[i]);
    }
    EXPECT_EQ(frames.back().end_ms, int(shown.size()) * 100);

    // The same pictures at the same times: the same file, byte for byte.
    auto bytes = [](const std::string& path) {
        std::vector<char> b;
        FILE* f = std::fopen(path.c_str(), "rb");
        for (int c; f && (c = std::fgetc(f)) != EOF;) b.push_back(char(c));
        if (f) std::fclose(f);
        return b;
    };
    const std::string again = temp_path("steps-again", ".webp");
    record_steps(again);
    EXPECT_EQ(bytes(webp), bytes(again));
    EXPECT_GT(bytes(webp).size(), 100u);
}

// In front of a platform: every entry reaches the backend, and frames last by the time the
// machine's shows hand over: the real clock read at each show and at the finish, across
// midnight, or the simulated one, which no reading moves.
TEST(GifRecord, PlatformShowsAreRecordedByTheProgramsClock) {
    struct Case {
        const char* name;
        bool simulated;
        std::vector<int> readings;  // the clock at the two shows and at the finish
        std::vector<int> delays;
    } cases[] = {
        {"real", false, {hms(23, 59, 59, 95), hms(0, 0, 0, 5), hms(0, 0, 0, 25)}, {10, 20}},
        {"simulated", true, {hms(8, 0, 0, 0), hms(8, 0, 3, 0), hms(8, 0, 3, 7)}, {300, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform sp;
        init_scripted(sp);
        Platform platform = sp.platform;
        const std::string path = temp_path(c.name);
        RecordingPlatform r;
        std::string error;
        ASSERT_TRUE(open_recording(r.record, path, error)) << error;
        record_platform(r, platform);
        auto m = make_machine(platform);
        set_screen_mode(m->screen, m->text, 12);
        m->clock.simulated = c.simulated;
        m->clock.hundredths = c.readings[0];
        m->clock.read_at_show = true;
        sp.readings = {hms(23, 59, 59, 0)};
        if (!c.simulated) sp.readings.insert(sp.readings.end(), c.readings.begin(), c.readings.end());
        machine_seconds(*m);  // the program's first reading
        const int reads = sp.reads;

        for (int i = 0; i < 2; ++i) {
            m->clock.hundredths = c.readings[size_t(i)];
            set_pixel(m->screen, 1 + i, 1, 9);
            show_picture(*m);
        }
        m->clock.hundredths = c.readings[2];
        platform.console_write(platform.context, "ok", 2);
        sp.keys.push_back(KeyEvent{'x', 45});
        KeyEvent key{};
        EXPECT_EQ(platform.take_key(platform.context, &key), KeyResult::Key);
        EXPECT_EQ(key.character, 'x');
        ASSERT_TRUE(finish_platform_recording(r, run_hundredths(m->clock, platform), error)) << error;

        EXPECT_EQ(sp.shows, 2);
        EXPECT_EQ(sp.console, "ok");
        EXPECT_EQ(sp.reads - reads, c.simulated ? 0 : 3);
        const Decoded d = decode(path);
        ASSERT_EQ(d.frames.size(), 2u);
        EXPECT_EQ(d.frames[0].delay, c.delays[0]);
        EXPECT_EQ(d.frames[1].delay, c.delays[1]);
        EXPECT_TRUE(d.frames[1].composed == picture_of(m->screen));
    }
}

TEST(GifRecord, FailuresAreReported) {
    RecordState r;
    std::string error;
    EXPECT_FALSE(open_recording(r, "/nonexistent-folder/x.gif", error));
    EXPECT_NE(error.find("/nonexistent-folder/x.gif"), std::string::npos);

    RecordState full;
    ASSERT_TRUE(open_recording(full, "/dev/full", error)) << error;
    auto s = fresh_screen();
    record_picture(full, *s, take_dirty(s->frame), 0);
    set_pixel(*s, 3, 3, 3);
    record_picture(full, *s, take_dirty(s->frame), 10);
    error.clear();
    EXPECT_FALSE(finish_recording(full, 20, error));
    EXPECT_EQ(error, "cannot write the recording /dev/full: " + std::string(std::strerror(ENOSPC)));
}

// A run that never started leaves no file behind.
// The new file is written beside the old one: a run discarded, or one whose recording
// failed, leaves what was there untouched and nothing new behind.
TEST(GifRecord, DiscardedRecordingLeavesTheOldFileAndNoOther) {
    for (bool existed : {false, true}) {
        const std::string path = temp_path(existed ? "discarded-old" : "discarded-new");
        unlink(path.c_str());
        if (existed) {
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fputs("old", f);
            std::fclose(f);
        }
        RecordState r;
        std::string error;
        ASSERT_TRUE(open_recording(r, path, error)) << error;
        // The new file's name is in the target's folder.
        const std::string temp = path.substr(0, path.rfind('/') + 1) + r.output.temp;
        EXPECT_EQ(access(temp.c_str(), F_OK), 0);
        discard_recording(r);
        EXPECT_NE(access(temp.c_str(), F_OK), 0);
        EXPECT_TRUE(r.output.temp.empty());
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st) == 0, existed);
        if (existed) {
            EXPECT_EQ(st.st_size, 3);
        }
        EXPECT_TRUE(finish_recording(r, 0, error));  // nothing left to finish
        unlink(path.c_str());
    }
}

}  // namespace
