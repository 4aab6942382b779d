// The character picture made in parts, and its cells as the quarters of the frame buffer say.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/terminal_view/block_renderer.h"
#include "tests/terminal_view_fixtures.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

constexpr int half_and_quadrant_tags = (1 << 0) | (1 << 1) | (1 << 7) | (1 << 8) | (1 << 9);

TEST(BlockPicture, MadeInPartsEqualsMadeWhole) {
    MachineRun run;
    run.frames(500);
    const ScreenState& s = run.m->screen;
    struct Size {
        int columns, rows;
        ColourMode mode;
    } sizes[] = {{80, 30, ColourMode::Direct}, {100, 37, ColourMode::Sixteen}, {33, 13, ColourMode::Palette256}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.columns) + "x" + std::to_string(z.rows));
        BlockRenderer r;
        open_block_renderer(r, z.columns, z.rows, half_and_quadrant_tags, z.mode);
        set_block_palette(r, s.palette);
        CellPicture whole, parts;
        resize_cells(whole, z.columns, z.rows);
        resize_cells(parts, z.columns, z.rows);
        render_block_rows(r, s, 0, z.rows - 1, 0, z.columns - 1, whole);
        render_block_rows(r, s, 0, 4, 0, z.columns - 1, parts);
        render_block_rows(r, s, 5, 5, 0, z.columns - 1, parts);
        render_block_rows(r, s, 6, z.rows - 1, 0, z.columns - 1, parts);
        EXPECT_EQ(cells_of(whole, 0, z.rows - 1), cells_of(parts, 0, z.rows - 1));
        // Something is drawn, in the colours asked for.
        int drawn = 0;
        for (size_t i = 0; i < whole.characters.size(); ++i) {
            drawn += whole.background[i] != 0 || (whole.characters[i] != ' ' && whole.foreground[i] != 0);
            if (z.mode != ColourMode::Direct) {
                EXPECT_LT(whole.foreground[i], z.mode == ColourMode::Sixteen ? 16u : 256u);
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
    open_block_renderer(r, columns, rows, half_and_quadrant_tags, ColourMode::Direct);
    set_block_palette(r, s.palette);
    CellPicture before, after;
    resize_cells(before, columns, rows);
    resize_cells(after, columns, rows);
    render_block_rows(r, s, 0, rows - 1, 0, columns - 1, before);
    struct Change {
        int y, height;
    } changes[] = {{0, 1},   {1, 1},  {25, 1},  {26, 1},   {239, 1},  {240, 1}, {478, 1},
                   {479, 1}, {0, 10}, {24, 10}, {239, 10}, {466, 10}, {470, 10}};
    for (const Change& c : changes) {
        SCOPED_TRACE(std::to_string(c.y) + "+" + std::to_string(c.height));
        const int y1 = c.y + c.height - 1;
        std::vector<uint8_t> saved(s.frame.pixels + c.y * frame_width, s.frame.pixels + (y1 + 1) * frame_width);
        std::memset(s.frame.pixels + c.y * frame_width, 15, saved.size());
        render_block_rows(r, s, 0, rows - 1, 0, columns - 1, after);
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

// Only the cells the changed pixels reach are made anew, and the picture is still the one
// made whole: through the displays' frames, and text that moves away from where it was
// (its old cells are made anew though no pixel under them changed).
TEST(BlockPicture, MadeWhereThePixelsChangedEqualsMadeWhole) {
    MachineRun run;
    ScreenState& s = run.m->screen;
    struct Size {
        int columns, rows;
    } sizes[] = {{200, 60}, {80, 24}, {33, 13}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.columns) + "x" + std::to_string(z.rows));
        BlockRenderer kept;
        open_block_renderer(kept, z.columns, z.rows, half_and_quadrant_tags, ColourMode::Direct);
        set_block_palette(kept, s.palette);
        CellPicture picture;
        resize_cells(picture, z.columns, z.rows);
        std::vector<uint8_t> before(s.frame.pixels, s.frame.pixels + frame_width * frame_height);
        render_changed_blocks(kept, before.data(), s, Rect{0, 0, frame_width - 1, frame_height - 1}, true, picture);
        std::vector<uint8_t> under_word;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            uint8_t* band = s.frame.pixels + 12 * 16 * frame_width;
            if (step % 10 == 8) {
                // A word drawn at the row's right end, where its cells spread wider than
                // its pixels, and taken away again.
                under_word.assign(band, band + 16 * frame_width);
                paint_text(s, 12, 74, "WORD", 15, 1);
            } else if (step % 10 == 9) {  // at once, nothing else changed
                std::memcpy(band, under_word.data(), under_word.size());
                under_word.clear();
            } else {
                run.frames(37);
            }
            render_changed_blocks(kept, before.data(), s, Rect{0, 0, frame_width - 1, frame_height - 1}, false,
                                  picture);
            ASSERT_EQ(0, std::memcmp(before.data(), s.frame.pixels, before.size()));
            BlockRenderer fresh;
            open_block_renderer(fresh, z.columns, z.rows, half_and_quadrant_tags, ColourMode::Direct);
            set_block_palette(fresh, s.palette);
            CellPicture whole;
            resize_cells(whole, z.columns, z.rows);
            render_block_rows(fresh, s, 0, z.rows - 1, 0, z.columns - 1, whole);
            close_block_renderer(fresh);
            ASSERT_EQ(cells_of(whole, 0, z.rows - 1), cells_of(picture, 0, z.rows - 1));
        }
        close_block_renderer(kept);
    }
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
        for (int x = 0; x < frame_width; ++x)
            s->frame.pixels[y * frame_width + x] = quarter[size_t(y / 8 * columns * 2 + x / 4)];
    // The default palette as each kind of terminal is told it: the ANSI numbers, and the
    // nearest of xterm's 256 (the greys 248 and 240 nearer than the cube's).
    static constexpr uint32_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    static constexpr uint32_t xterm256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (ColourMode mode : {ColourMode::Sixteen, ColourMode::Palette256, ColourMode::Direct}) {
        SCOPED_TRACE(int(mode));
        BlockRenderer r;
        open_block_renderer(r, columns, rows, half_and_quadrant_tags, mode);
        set_block_palette(r, s->palette);
        CellPicture p;
        resize_cells(p, columns, rows);
        render_block_rows(r, *s, 0, rows - 1, 0, columns - 1, p);
        int wrong = 0;
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < columns; ++c) {
                const size_t i = size_t(row * columns + c);
                const int mask = quarters_of(p.characters[i]);
                ASSERT_GE(mask, 0) << std::hex << p.characters[i];
                for (int q = 0; q < 4; ++q) {
                    const uint8_t index = quarter[size_t((2 * row + q / 2) * columns * 2 + 2 * c + q % 2)];
                    const uint32_t want = mode == ColourMode::Direct       ? r.colours[index]
                                          : mode == ColourMode::Palette256 ? xterm256[index]
                                                                           : ansi[index];
                    wrong += ((mask >> q) & 1 ? p.foreground[i] : p.background[i]) != want;
                }
            }
        EXPECT_EQ(wrong, 0);
        close_block_renderer(r);
    }
}

// Cells of three and four colours go to libchafa, whose choice is kept by the cell's parts:
// a cell must come out the same whatever stands beside it and in whichever call it is made.
TEST(BlockPicture, AMixedCellIsTheSameWhateverItsNeighbours) {
    const int columns = 80, rows = 30;  // quarters of 4 x 8 pixels
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    uint32_t seed = 99;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto paint = [&](bool odd_columns_only) {
        for (int r = 0; r < rows; ++r)
            for (int c = odd_columns_only ? 1 : 0; c < columns; c += odd_columns_only ? 2 : 1)
                for (int q = 0; q < 4; ++q) {
                    // Three quarters of three colours, the fourth of any: every cell libchafa's.
                    const uint8_t colour = uint8_t(q < 3 ? (r * 7 + c * 3 + q * 5) % 16 : next() % 16);
                    for (int y = 0; y < 8; ++y)
                        std::memset(s->frame.pixels + (r * 16 + q / 2 * 8 + y) * frame_width + c * 8 + q % 2 * 4,
                                    colour, 4);
                }
    };
    paint(false);
    auto renderer = [&] {
        auto r = std::make_unique<BlockRenderer>();
        open_block_renderer(*r, columns, rows, half_and_quadrant_tags, ColourMode::Direct);
        set_block_palette(*r, s->palette);
        return r;
    };
    auto whole = renderer(), by_rows = renderer(), beside_others = renderer();
    CellPicture p1, p2, p3;
    for (CellPicture* p : {&p1, &p2, &p3}) resize_cells(*p, columns, rows);
    render_block_rows(*whole, *s, 0, rows - 1, 0, columns - 1, p1);
    for (int r = rows - 1; r >= 0; --r) render_block_rows(*by_rows, *s, r, r, 0, columns - 1, p2);
    EXPECT_EQ(cells_of(p1, 0, rows - 1), cells_of(p2, 0, rows - 1));
    paint(true);  // new neighbours for the even columns
    render_block_rows(*beside_others, *s, 0, rows - 1, 0, columns - 1, p3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; c += 2) {
            const size_t i = size_t(r * columns + c);
            EXPECT_EQ(p1.characters[i], p3.characters[i]) << r << "," << c;
            EXPECT_EQ(p1.foreground[i], p3.foreground[i]) << r << "," << c;
            EXPECT_EQ(p1.background[i], p3.background[i]) << r << "," << c;
        }
    for (auto* r : {whole.get(), by_rows.get(), beside_others.get()}) close_block_renderer(*r);
}

TEST(BlockPicture, TheProgramsTextIsShownAsCharacters) {
    // The countdown and the status value over a picture, in cells smaller than the text's
    // (160 x 60), about its size (64 x 24) and twice as wide (40 x 15).
    auto s = std::make_unique<ScreenState>();
    init_screen(*s);
    std::memcpy(s->palette, default_palette, sizeof s->palette);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) s->frame.pixels[y * frame_width + x] = uint8_t((x / 40 + y / 40) % 3 + 1);
    paint_text(*s, 29, 75, " 42", 15, 0);
    paint_text(*s, 0, 0, "0.05", 14, 0);
    struct Case {
        int columns, rows;
        int countdown_row, countdown_column, status_row, status_column;
    } cases[] = {{160, 60, 59, 153, 1, 2}, {64, 24, 23, 60, 0, 0}, {40, 15, 14, 37, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        BlockRenderer r;
        open_block_renderer(r, c.columns, c.rows, half_and_quadrant_tags, ColourMode::Direct);
        set_block_palette(r, s->palette);
        CellPicture p;
        resize_cells(p, c.columns, c.rows);
        render_block_rows(r, *s, 0, c.rows - 1, 0, c.columns - 1, p);
        std::string text;
        for (int row = 0; row < c.rows; ++row)
            for (int column = 0; column < c.columns; ++column) {
                const size_t i = size_t(row * c.columns + column);
                if (p.characters[i] < 0x80 && p.characters[i] != ' ')
                    text += std::to_string(row) + "," + std::to_string(column) + ":" + char(p.characters[i]) + " ";
            }
        auto at = [](int row, int column, const char* word) {
            std::string out;
            for (int k = 0; word[k]; ++k)
                out += std::to_string(row) + "," + std::to_string(column + k) + ":" + word[k] + " ";
            return out;
        };
        EXPECT_EQ(text, at(c.status_row, c.status_column, "0.05") + at(c.countdown_row, c.countdown_column, "42"));
        const size_t four = size_t(c.countdown_row * c.columns + c.countdown_column);
        EXPECT_EQ(p.foreground[four], r.colours[15]);
        EXPECT_EQ(p.background[four], r.colours[0]);
        EXPECT_EQ(p.foreground[size_t(c.status_row * c.columns + c.status_column)], r.colours[14]);
        // Where the text's cells are, only the text: no blot of blocks beside it.
        if (c.columns == 160) {
            for (int column = 150; column < 156; ++column) {
                const size_t i = size_t(59 * 160 + column);
                EXPECT_TRUE(p.characters[i] < 0x80 && p.background[i] == r.colours[0]) << column;
            }
        }
        close_block_renderer(r);
    }
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
