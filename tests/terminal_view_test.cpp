// The terminal view's parts: sixel images decoded back with libsixel, the bands that carry
// a frame's changes, the character picture made in parts, the cell updates, the replies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/display_cycle.h"
#include "gfx/screen.h"
#include "cli/options.h"
#include "platform/terminal_view/terminal_view.h"
#include "gfx/palette.h"
#include "tests/scripted_platform.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW
#include <sixel.h>
#endif

namespace {

int rgb_level(uint8_t v) { return level_to_8bit(v); }

TEST(TerminalOptions, ChooseTheMethodAndRefuseTheOtherDisplays) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        bool terminal;
        TerminalMethod method;
    } cases[] = {
        {{"--terminal"}, true, true, TerminalMethod::Auto},
        {{"--terminal=sixel"}, true, true, TerminalMethod::Sixel},
        {{"--terminal=blocks", "--frames", "3"}, true, true, TerminalMethod::Blocks},
        {{"--frames", "3"}, true, false, TerminalMethod::Auto},
        {{"--terminal=ascii"}, false, false, TerminalMethod::Auto},
        {{"--terminal="}, false, false, TerminalMethod::Auto},
        {{"--terminal", "--headless"}, false, false, TerminalMethod::Auto},
        {{"--root", "--terminal"}, false, false, TerminalMethod::Auto},
        {{"--terminal", "--window-id", "0x400001"}, false, false, TerminalMethod::Auto},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"korvell"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options o;
        std::string error;
        const bool ok = parse_options(int(argv.size()), argv.data(), o, error);
        SCOPED_TRACE(std::string(c.args[0]) + (c.args.size() > 1 ? std::string(" ") + c.args[1] : ""));
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.terminal, c.terminal);
        EXPECT_EQ(o.terminal_method, c.method);
    }
}

#ifdef KORVELL_HAVE_TERMINAL_VIEW

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // RGB
};

Decoded decode(const std::string& sixel) {
    unsigned char *pixels = nullptr, *palette = nullptr;
    int width = 0, height = 0, colours = 0;
    std::string copy = sixel;
    SIXELSTATUS status = sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()), int(copy.size()), &pixels,
                                          &width, &height, &palette, &colours, nullptr);
    Decoded d;
    EXPECT_TRUE(SIXEL_SUCCEEDED(status));
    if (SIXEL_FAILED(status)) return d;
    d.width = width, d.height = height;
    d.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    d.palette.assign(palette, palette + size_t(colours) * 3);
    free(pixels);
    free(palette);
    return d;
}

// A machine on the graphics screen, run by the simulated clock.
struct MachineRun {
    ScriptedPlatform sp;
    std::unique_ptr<Machine> m;
    MachineRun() {
        init_scripted(sp);
        m = make_machine(sp.platform);
        m->clock.simulated = true;
        m->clock.hundredths = hms(12, 0, 0);
        start_display(*m);
    }
    // Frames, with "N" now and then so that every kind of display comes by.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            if (m->frames_run % 150 == 149) sp.keys.push_back(KeyEvent{'n', 49});
            run_frame(*m);
            ++m->frames_run;
        }
    }
};

// Every colour, in runs of odd lengths so that no sixel row is plain.
void paint_all_colours(ScreenState& s) {
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) s.frame.pixels[y * frame_width + x] = uint8_t((x / 7 + y / 5 + x * y) % 16);
    s.palette[5][0] = 1, s.palette[5][1] = 62, s.palette[5][2] = 33;  // not only the default colours
}

TEST(SixelEncoding, DecodesBackToTheFrameBufferIndexForIndex) {
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    paint_all_colours(*s);
    struct Rect {
        int x0, y0, x1, y1;
    } rects[] = {{0, 0, frame_width, frame_height}, {13, 7, 300, 101}, {630, 474, 640, 480}, {0, 100, 1, 106}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.y0));
        std::string out;
        ASSERT_TRUE(encode_sixel(*s, r.x0, r.y0, r.x1, r.y1, out));
        ASSERT_EQ(out.compare(0, 2, "\x1bP"), 0);  // 7-bit: safe on any terminal line
        Decoded d = decode(out);
        ASSERT_EQ(d.width, r.x1 - r.x0);
        ASSERT_EQ(d.height, r.y1 - r.y0);
        // The decoder reports the registers up to the highest one used.
        ASSERT_GE(d.palette.size(), r.x1 - r.x0 > 1 ? 16u * 3 : 3u);
        int wrong = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                wrong += d.pixels[size_t(y - r.y0) * size_t(d.width) + size_t(x - r.x0)] !=
                         s->frame.pixels[y * frame_width + x];
        EXPECT_EQ(wrong, 0);
        // Sixel colours are percentages: within one step of the 8-bit levels.
        for (int i = 0; i < int(d.palette.size() / 3); ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(d.palette[size_t(i * 3 + c)], rgb_level(s->palette[i][c]), 1.5) << i << " " << c;
    }
}

// A terminal as far as sixel goes: images pasted where the cursor was put.
TEST(SixelBands, KeepATerminalEqualToTheFrameBuffer) {
    struct Geometry {
        int cell_width, cell_height, visible_height;
    } geometries[] = {{10, 20, 480}, {7, 13, 480}, {9, 16, 474}, {8, 17, 102}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(std::to_string(g.cell_width) + "x" + std::to_string(g.cell_height));
        MachineRun run;
        const ScreenState& s = run.m->screen;
        std::vector<uint8_t> terminal(size_t(frame_width) * frame_height, 0);
        std::vector<uint8_t> shown(terminal);
        int small_presents = 0, presents = 0;
        for (int present = 0; present < 60; ++present) {
            run.frames(1 + present % 7);
            std::vector<SixelBand> bands = changed_sixel_bands(shown.data(), s.frame.pixels, 0, frame_height - 1,
                                                               g.cell_width, g.cell_height, g.visible_height);
            long area = 0;
            for (size_t i = 0; i < bands.size(); ++i) {
                const SixelBand& b = bands[i];
                ASSERT_EQ(b.x0 % g.cell_width, 0);
                ASSERT_EQ(b.y0 % g.cell_height, 0);
                ASSERT_EQ((b.y1 - b.y0) % 6, 0);
                ASSERT_TRUE(b.x0 < b.x1 && b.x1 <= frame_width);
                ASSERT_TRUE(b.y0 >= 0 && b.y0 < b.y1 && b.y1 <= g.visible_height);
                if (i > 0) {
                    ASSERT_GE(b.y0, bands[i - 1].y1);
                }
                std::string out;
                ASSERT_TRUE(encode_sixel(s, b.x0, b.y0, b.x1, b.y1, out));
                Decoded d = decode(out);
                for (int y = 0; y < d.height; ++y)
                    std::memcpy(terminal.data() + (b.y0 + y) * frame_width + b.x0, d.pixels.data() + y * d.width,
                                size_t(d.width));
                for (int y = b.y0; y < b.y1; ++y)
                    std::memcpy(shown.data() + y * frame_width + b.x0, s.frame.pixels + y * frame_width + b.x0,
                                size_t(b.x1 - b.x0));
                area += long(b.x1 - b.x0) * (b.y1 - b.y0);
            }
            ++presents;
            if (area * 4 < long(frame_width) * g.visible_height) ++small_presents;
            ASSERT_EQ(std::memcmp(terminal.data(), s.frame.pixels, size_t(frame_width) * size_t(g.visible_height)), 0)
                << "after present " << present;
        }
        // Most presents carry a small part of the picture, not all of it.
        EXPECT_GT(small_presents, presents / 2);
    }
}

TEST(SixelBands, NothingChangedSendsNothing) {
    std::vector<uint8_t> a(size_t(frame_width) * frame_height, 3);
    EXPECT_TRUE(changed_sixel_bands(a.data(), a.data(), 0, frame_height - 1, 10, 20, 480).empty());
}

std::vector<uint32_t> cells_of(const CellPicture& p, int first_row, int last_row) {
    std::vector<uint32_t> out;
    for (int r = first_row; r <= last_row; ++r)
        for (int c = 0; c < p.columns; ++c) {
            const size_t i = size_t(r) * size_t(p.columns) + size_t(c);
            out.insert(out.end(), {p.characters[i], p.foreground[i], p.background[i]});
        }
    return out;
}

constexpr int half_and_quadrant_tags = (1 << 0) | (1 << 1) | (1 << 7) | (1 << 8) | (1 << 9);

TEST(BlockPicture, MadeInPartsEqualsMadeWhole) {
    MachineRun run;
    run.frames(500);
    const ScreenState& s = run.m->screen;
    struct Size {
        int columns, rows;
        bool true_colour;
    } sizes[] = {{80, 30, true}, {100, 37, false}, {33, 13, true}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.columns) + "x" + std::to_string(z.rows));
        BlockRenderer r;
        open_block_renderer(r, z.columns, z.rows, half_and_quadrant_tags, z.true_colour);
        set_block_palette(r, s.palette);
        CellPicture whole, parts;
        resize_cells(whole, z.columns, z.rows);
        resize_cells(parts, z.columns, z.rows);
        render_block_rows(r, s, 0, z.rows - 1, whole);
        render_block_rows(r, s, 0, 4, parts);
        render_block_rows(r, s, 5, 5, parts);
        render_block_rows(r, s, 6, z.rows - 1, parts);
        EXPECT_EQ(cells_of(whole, 0, z.rows - 1), cells_of(parts, 0, z.rows - 1));
        // Something is drawn, in the colours asked for.
        int drawn = 0;
        for (size_t i = 0; i < whole.characters.size(); ++i) {
            drawn += whole.background[i] != 0 || (whole.characters[i] != ' ' && whole.foreground[i] != 0);
            if (!z.true_colour) {
                EXPECT_LT(whole.foreground[i], 16u);
            }
        }
        EXPECT_GT(drawn, 0);
        close_block_renderer(r);
    }
}

TEST(BlockPicture, AChangedRowReachesOnlyTheCellRowsSaid) {
    MachineRun run;
    run.frames(300);
    ScreenState& s = run.m->screen;
    BlockRenderer r;
    const int columns = 50, rows = 19;
    open_block_renderer(r, columns, rows, half_and_quadrant_tags, true);
    set_block_palette(r, s.palette);
    CellPicture before, after;
    resize_cells(before, columns, rows);
    resize_cells(after, columns, rows);
    render_block_rows(r, s, 0, rows - 1, before);
    struct Change {
        int y, height;
    } changes[] = {{0, 1}, {1, 1}, {25, 1}, {26, 1}, {239, 1}, {240, 1}, {478, 1}, {479, 1},
                   {0, 10}, {24, 10}, {239, 10}, {466, 10}, {470, 10}};
    for (const Change& c : changes) {
        SCOPED_TRACE(std::to_string(c.y) + "+" + std::to_string(c.height));
        const int y1 = c.y + c.height - 1;
        std::vector<uint8_t> saved(s.frame.pixels + c.y * frame_width, s.frame.pixels + (y1 + 1) * frame_width);
        std::memset(s.frame.pixels + c.y * frame_width, 15, saved.size());
        render_block_rows(r, s, 0, rows - 1, after);
        std::memcpy(s.frame.pixels + c.y * frame_width, saved.data(), saved.size());
        int first, last;
        cell_rows_reached(r, c.y, y1, first, last);
        ASSERT_LE(first, last);
        int changed_rows = 0;
        for (int row = 0; row < rows; ++row) {
            const bool changed = cells_of(before, row, row) != cells_of(after, row, row);
            if (row < first || row > last) {
                EXPECT_FALSE(changed) << "row " << row;
            }
            changed_rows += changed;
        }
        // A white band as high as a part of a cell shows; a single row may not.
        if (c.height > 1) {
            EXPECT_GT(changed_rows, 0);
        }
    }
    close_block_renderer(r);
}

// The four quarters a symbol covers: upper left, upper right, lower left, lower right.
int quarters_of(uint32_t c) {
    switch (c) {
    case ' ': return 0;
    case 0x2598: return 1;
    case 0x259D: return 2;
    case 0x2580: return 3;
    case 0x2596: return 4;
    case 0x258C: return 5;
    case 0x259E: return 6;
    case 0x259B: return 7;
    case 0x2597: return 8;
    case 0x259A: return 9;
    case 0x2590: return 10;
    case 0x259C: return 11;
    case 0x2584: return 12;
    case 0x2599: return 13;
    case 0x259F: return 14;
    case 0x2588: return 15;
    default: return -1;
    }
}

TEST(BlockPicture, APictureOfWholeQuartersComesOutExactly) {
    // 80 x 30 cells: each quarter of a cell is 4 x 8 pixels of the frame buffer.
    const int columns = 80, rows = 30;
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    std::vector<uint8_t> quarter(size_t(columns) * 2 * size_t(rows) * 2);
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const uint8_t a = uint8_t(next() % 16), b = uint8_t(next() % 16);  // two colours a cell at most
            for (int q = 0; q < 4; ++q)
                quarter[size_t((2 * r + q / 2) * columns * 2 + 2 * c + q % 2)] = next() % 2 ? a : b;
        }
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) s->frame.pixels[y * frame_width + x] = quarter[size_t(y / 8 * columns * 2 + x / 4)];
    static constexpr uint8_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (bool true_colour : {false, true}) {
        SCOPED_TRACE(true_colour ? "true colour" : "16 colours");
        BlockRenderer r;
        open_block_renderer(r, columns, rows, half_and_quadrant_tags, true_colour);
        set_block_palette(r, s->palette);
        CellPicture p;
        resize_cells(p, columns, rows);
        render_block_rows(r, *s, 0, rows - 1, p);
        int wrong = 0;
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < columns; ++c) {
                const size_t i = size_t(row * columns + c);
                const int mask = quarters_of(p.characters[i]);
                ASSERT_GE(mask, 0) << std::hex << p.characters[i];
                for (int q = 0; q < 4; ++q) {
                    const uint8_t index = quarter[size_t((2 * row + q / 2) * columns * 2 + 2 * c + q % 2)];
                    const uint32_t want = true_colour ? r.colours[index] : ansi[index];
                    wrong += ((mask >> q) & 1 ? p.foreground[i] : p.background[i]) != want;
                }
            }
        EXPECT_EQ(wrong, 0);
        close_block_renderer(r);
    }
}

CellPicture picture(int columns, int rows, uint32_t character, uint32_t fg, uint32_t bg) {
    CellPicture p;
    resize_cells(p, columns, rows);
    std::fill(p.characters.begin(), p.characters.end(), character);
    std::fill(p.foreground.begin(), p.foreground.end(), fg);
    std::fill(p.background.begin(), p.background.end(), bg);
    return p;
}

TEST(CellChanges, OnlyTheChangedSpanOfEachRow) {
    const CellPicture unknown = picture(3, 2, 0, 0, 0);
    const CellPicture dark = picture(3, 2, ' ', 0, 0);
    CellPicture one = dark;
    one.characters[4] = 0x2580, one.foreground[4] = 12, one.background[4] = 1;  // row 2, column 2
    CellPicture two = one;
    two.characters[0] = 0x2588, two.foreground[0] = 0xFF8000, two.background[0] = 0xFF8000;
    struct Case {
        const char* what;
        const CellPicture *shown, *next;
        bool true_colour;
        std::string expected;
    } cases[] = {
        {"unknown: all", &unknown, &dark, false, "\x1b[5;10H\x1b[40m   \x1b[6;10H   "},
        {"the same: nothing", &dark, &dark, false, ""},
        {"one cell, bright colours", &dark, &one, false, "\x1b[6;11H\x1b[94;41m\xe2\x96\x80"},
        {"a full block needs no background", &one, &two, true, "\x1b[5;10H\x1b[38;2;255;128;0m\xe2\x96\x88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        CellPicture shown = *c.shown;
        int start_row = 0;
        EXPECT_TRUE(write_cell_changes(shown, *c.next, c.true_colour, 5, 10, out, SIZE_MAX, start_row));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(cells_of(shown, 0, 1), cells_of(*c.next, 0, 1));
    }
}

TEST(CellChanges, ABudgetSendsSomeRowsAndTheNextCallTheRest) {
    const CellPicture next = picture(4, 5, 0x2580, 9, 2);
    CellPicture shown = picture(4, 5, 0, 0, 0);
    int start_row = 3;  // where the last present stopped
    std::vector<std::string> sent;
    for (int call = 0; call < 10; ++call) {
        std::string out;
        const bool all = write_cell_changes(shown, next, false, 1, 1, out, 1, start_row);
        sent.push_back(out);
        if (all) break;
    }
    // One row a call, from row 4 on and round.
    ASSERT_EQ(sent.size(), 5u);
    const char* rows[] = {"\x1b[4;1H", "\x1b[5;1H", "\x1b[1;1H", "\x1b[2;1H", "\x1b[3;1H"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sent[i].rfind(rows[i], 0), 0u) << i << ": " << sent[i].substr(1);
    EXPECT_EQ(cells_of(shown, 0, 4), cells_of(next, 0, 4));
}

TEST(TerminalReplyScan, AttributesSizesAndStatusReports) {
    struct Case {
        std::vector<std::string> chunks;
        bool seen, sixel;
        int cell_width, cell_height, area_width, area_height;
        long reports;
    } cases[] = {
        {{"\x1b[?63;1;2;4;6;9;15;22c"}, true, true, 0, 0, 0, 0, 0},
        {{"\x1b[?1;2c"}, true, false, 0, 0, 0, 0, 0},
        {{"\x1b[?64;44c"}, true, false, 0, 0, 0, 0, 0},  // 44 is not 4
        {{"\x1b", "[?62;", "4c"}, true, true, 0, 0, 0, 0, 0},
        {{"\x1b[4;800;1000t\x1b[6;20;10t\x1b[?62c"}, true, false, 10, 20, 1000, 800, 0},
        {{"a\x1b[0n", "b\x1b[0", "n\x1b[A\x1b[3n"}, false, false, 0, 0, 0, 0, 2},
        {{"\x1b[1;5A\x1b[4~\x1bOP x"}, false, false, 0, 0, 0, 0, 0},  // keys only
    };
    for (const Case& c : cases) {
        TerminalReplies r;
        std::string all;
        for (const std::string& chunk : c.chunks) {
            scan_terminal_replies(r, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
            all += chunk;
        }
        SCOPED_TRACE(all.substr(1));
        EXPECT_EQ(r.attributes_seen, c.seen);
        EXPECT_EQ(r.has_sixel, c.sixel);
        EXPECT_EQ(r.cell_width, c.cell_width);
        EXPECT_EQ(r.cell_height, c.cell_height);
        EXPECT_EQ(r.area_width, c.area_width);
        EXPECT_EQ(r.area_height, c.area_height);
        EXPECT_EQ(r.status_reports, c.reports);
    }
}

#endif  // KORVELL_HAVE_TERMINAL_VIEW

}  // namespace
