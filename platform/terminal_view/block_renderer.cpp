#include "platform/terminal_view/block_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/palette.h"
#include "gfx/screen.h"

#include <chafa.h>

namespace {

// The VGA colour numbers as the terminal's sixteen ANSI colours (which order red and blue
// the other way round).
constexpr uint8_t vga_to_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Area sampling from `source` pixels to `target`: per target pixel the source pixels it
// covers and how much of each.
BlockRenderer::Taps make_taps(int source, int target) {
    BlockRenderer::Taps t;
    for (int i = 0; i < target; ++i) {
        const double lo = double(i) * source / target, hi = double(i + 1) * source / target;
        const int s0 = int(lo), s1 = std::min(source, int(std::ceil(hi)));
        t.first.push_back(s0);
        t.offset.push_back(int(t.weights.size()));
        for (int s = s0; s < s1; ++s)
            t.weights.push_back(float((std::min(hi, double(s + 1)) - std::max(lo, double(s))) / (hi - lo)));
        t.count.push_back(s1 - s0);
    }
    return t;
}

long distance(uint32_t a, uint32_t b) {
    const long dr = long((a >> 16) & 255) - long((b >> 16) & 255);
    const long dg = long((a >> 8) & 255) - long((b >> 8) & 255);
    const long db = long(a & 255) - long(b & 255);
    return dr * dr + dg * dg + db * db;
}

// xterm's 256 colours past the first sixteen: a 6 x 6 x 6 cube of these levels, then 24
// greys from 8 to 238. Their shades are the same in every terminal, unlike the sixteen.
constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

uint32_t nearest_of_256(uint32_t rgb) {
    int level[3];
    uint32_t cube = 0;
    for (int k = 0; k < 3; ++k) {
        const int v = int((rgb >> (16 - 8 * k)) & 255);
        level[k] = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(cube_levels[i] - v) < std::abs(cube_levels[level[k]] - v)) level[k] = i;
        cube = cube << 8 | uint32_t(cube_levels[level[k]]);
    }
    const int mean = int(((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255)) / 3;
    const int grey_step = std::clamp((mean - 8 + 5) / 10, 0, 23);
    const uint32_t grey = uint32_t(8 + 10 * grey_step) * 0x010101u;
    if (distance(grey, rgb) < distance(cube, rgb)) return uint32_t(232 + grey_step);
    return uint32_t(16 + 36 * level[0] + 6 * level[1] + level[2]);
}

// The symbol that covers the parts in `mask` (bit k: part k, row by row) with its
// foreground and leaves the others to its background.
uint32_t symbol_of(int part_columns, int part_rows, int mask) {
    static constexpr uint32_t quadrants[16] = {' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                               0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};
    if (mask == 0) return ' ';
    if (mask == (1 << (part_columns * part_rows)) - 1) return full_block;
    if (part_columns == 1) return mask == 1 ? 0x2580 : 0x2584;
    if (part_rows == 2) return quadrants[mask];
    // Sextants: U+1FB00 on, leaving out the two halves that have a symbol of their own.
    if (mask == 21) return 0x258C;
    if (mask == 42) return 0x2590;
    return uint32_t(0x1FB00 + mask - 1 - (mask > 21) - (mask > 42));
}

// Where the parts of a cell lie in its 8 x 8 pixels: 3, 2, 3 rows for thirds.
int part_edge(int k, int parts) { return (16 * k + parts) / (2 * parts); }

// An eight-byte word of the frame buffer, in whichever byte order the machine has.
uint64_t load_word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether the pixels x0..x1 of rows y0..y1 are all of `colour` (their low four bits), read
// eight at a time.
bool all_of_colour(const uint8_t* pixels, int x0, int x1, int y0, int y1, uint8_t colour) {
    const uint64_t want = 0x0101010101010101ull * colour;
    constexpr uint64_t low_bits = 0x0F0F0F0F0F0F0F0Full;
    const int w = x1 - x0 + 1;
    uint64_t differ = 0;
    if (w < 8) {
        // One word a row, within the frame buffer: the row's from x0 on where it has eight
        // pixels left, else the row's last eight; the pixels outside masked off.
        const int from = std::min(x0, frame_width - 8);
        uint8_t mask_bytes[8] = {};
        std::memset(mask_bytes + (x0 - from), 0xFF, size_t(w));
        const uint64_t mask = load_word(mask_bytes) & low_bits;
        for (int y = y0; y <= y1; ++y) differ |= (load_word(pixels + y * frame_width + from) ^ want) & mask;
        return differ == 0;
    }
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = pixels + y * frame_width + x0;
        for (int x = 0; x < w - 8; x += 8) differ |= load_word(row + x) ^ want;
        differ |= load_word(row + w - 8) ^ want;  // the last eight, overlapping the word before
    }
    return (differ & low_bits) == 0;
}

// The first and last pixels within x0..x1 where two rows of the frame buffer differ, found a
// word at a time; false when they do not.
bool changed_span(const uint8_t* was, const uint8_t* now, int& x0, int& x1) {
    if (std::memcmp(was + x0, now + x0, size_t(x1 - x0 + 1)) == 0) return false;
    int first = x0, last = x1;
    while (first + 8 <= x1 + 1 && load_word(was + first) == load_word(now + first)) first += 8;
    while (was[first] == now[first]) ++first;
    while (last - 7 >= first && load_word(was + last - 7) == load_word(now + last - 7)) last -= 8;
    while (was[last] == now[last]) --last;
    x0 = first, x1 = last;
    return true;
}

// The colour covering most of part (pr, pc), counted in parts from the top left.
uint8_t part_colour(const BlockRenderer& r, const ScreenState& s, int pr, int pc) {
    const BlockRenderer::Taps& ct = r.column_taps;
    const BlockRenderer::Taps& rt = r.row_taps;
    const size_t pri = size_t(pr), pci = size_t(pc);
    // Most parts lie in one colour, which is then theirs (every pixel under a part weighs
    // more than nothing): no sums for them.
    const uint8_t* first = s.frame.pixels + rt.first[pri] * frame_width + ct.first[pci];
    const uint8_t one = *first & 15;
    bool uniform = true;
    for (int j = 0; j < rt.count[pri] && uniform; ++j)
        for (int i = 0; i < ct.count[pci]; ++i) uniform = uniform && (first[j * frame_width + i] & 15) == one;
    if (uniform) return one;
    float cover[16] = {};
    for (int j = 0; j < rt.count[pri]; ++j) {
        const uint8_t* src = s.frame.pixels + (rt.first[pri] + j) * frame_width + ct.first[pci];
        const float wy = rt.weights[size_t(rt.offset[pri] + j)];
        for (int i = 0; i < ct.count[pci]; ++i) cover[src[i] & 15] += wy * ct.weights[size_t(ct.offset[pci] + i)];
    }
    cover[0] *= 1.0f / 16;
    int colour = 0;
    for (int c = 1; c < 16; ++c)
        if (cover[c] > cover[colour]) colour = c;
    return uint8_t(colour);
}

void set_cell(CellPicture& p, size_t i, uint32_t ch, uint32_t f, uint32_t b) {
    // One colour is one colour, however the cell was split.
    if (ch == full_block) b = f;
    if (f == b || ch == 0) ch = ' ';
    if (ch == ' ') f = b;
    p.characters[i] = ch, p.foreground[i] = f, p.background[i] = b;
}

int nearest_palette_colour(const uint32_t palette_rgb[16], uint32_t rgb) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (distance(rgb, palette_rgb[i]) < distance(rgb, palette_rgb[best])) best = i;
    return best;
}

// The slot of the cell of parts `key` in what libchafa made: its own, or the free one where it
// would go.
constexpr size_t mixed_made_slots = 4096;
BlockRenderer::MixedCell& mixed_made_slot(BlockRenderer& r, uint32_t key) {
    size_t at = (key * 2654435761u) >> 20;
    static_assert(mixed_made_slots == size_t(1) << 12);
    while (r.mixed_made[at].key != 0 && r.mixed_made[at].key != key) at = (at + 1) % mixed_made_slots;
    return r.mixed_made[at];
}

void keep_mixed_made(BlockRenderer& r, uint32_t key, uint32_t character, uint32_t foreground, uint32_t background) {
    if (r.mixed_made_count >= mixed_made_slots / 2) {  // seldom: begin again
        std::fill(r.mixed_made.begin(), r.mixed_made.end(), BlockRenderer::MixedCell{});
        r.mixed_made_count = 0;
    }
    BlockRenderer::MixedCell& slot = mixed_made_slot(r, key);
    if (slot.key == 0) ++r.mixed_made_count;
    slot = BlockRenderer::MixedCell{key, character, foreground, background};
}

// libchafa's canvas of 2^slot cells in a row, made at its first use.
ChafaCanvas* mixed_canvas(BlockRenderer& r, int slot) {
    if (!r.canvases[slot]) {
        ChafaCanvasConfig* config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config, 1 << slot, 1);
        chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
        chafa_canvas_config_set_symbol_map(config, static_cast<ChafaSymbolMap*>(r.symbols));
        chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
        chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
        chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
        r.canvases[slot] = chafa_canvas_new(config);
        chafa_canvas_config_unref(config);
    }
    return static_cast<ChafaCanvas*>(r.canvases[slot]);
}

// The cells of three colours or more, through libchafa: each set of parts once, in canvas
// rows of 2^k cells (a cell costs libchafa about as much as the picture around it, so none
// are filled up with blank ones).
void render_mixed_cells(BlockRenderer& r, CellPicture& picture) {
    const std::vector<uint8_t>& parts = r.mixed_parts;
    const size_t n = r.mixed_cells.size();
    const size_t per_cell = size_t(r.part_columns * r.part_rows);
    // The cells by their parts, the first of each the one made.
    std::vector<std::pair<uint32_t, uint32_t>>& order = r.mixed_order;
    order.clear();
    for (size_t k = 0; k < n; ++k) order.emplace_back(r.mixed_keys[k], uint32_t(k));
    std::sort(order.begin(), order.end());
    std::vector<uint32_t>& made = r.mixed_unique;  // per cell of `order`, which is made
    made.clear();
    for (size_t j = 0; j < n; ++j)
        if (j == 0 || order[j].first != order[j - 1].first) made.push_back(order[j].second);
    std::vector<BlockRenderer::MixedCell>& results = r.mixed_results;  // by cell, for the first of each parts
    results.resize(n);
    for (size_t from = 0; from < made.size();) {
        int slot = 0;
        while (size_t(2) << slot <= made.size() - from && slot < 30) ++slot;
        const size_t cells = size_t(1) << slot, width = cells * 8;
        r.mixed_pixels.assign(width * 8 * 4, 255);
        for (size_t k = 0; k < cells; ++k) {
            const uint8_t* cell_parts = parts.data() + made[from + k] * per_cell;
            for (size_t part = 0; part < per_cell; ++part) {
                const uint32_t rgb = r.colours[cell_parts[part]];
                const int px = int(part) % r.part_columns, py = int(part) / r.part_columns;
                for (int y = part_edge(py, r.part_rows); y < part_edge(py + 1, r.part_rows); ++y) {
                    uint8_t* dst =
                        r.mixed_pixels.data() + (size_t(y) * width + k * 8 + size_t(part_edge(px, r.part_columns))) * 4;
                    for (int x = part_edge(px, r.part_columns); x < part_edge(px + 1, r.part_columns); ++x, dst += 4)
                        dst[0] = uint8_t(rgb >> 16), dst[1] = uint8_t(rgb >> 8), dst[2] = uint8_t(rgb);
                }
            }
        }
        ChafaCanvas* canvas = mixed_canvas(r, slot);
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, r.mixed_pixels.data(), int(width), 8,
                                     int(width * 4));
        for (size_t k = 0; k < cells; ++k) {
            gint fg = 0, bg = 0;
            chafa_canvas_get_colors_at(canvas, int(k), 0, &fg, &bg);
            // Its colours as the palette's nearest: the picture keeps to the program's sixteen.
            const uint32_t cell = made[from + k];
            results[cell] =
                BlockRenderer::MixedCell{r.mixed_keys[cell], uint32_t(chafa_canvas_get_char_at(canvas, int(k), 0)),
                                         r.terminal_colours[nearest_palette_colour(r.colours, uint32_t(fg))],
                                         r.terminal_colours[nearest_palette_colour(r.colours, uint32_t(bg))]};
        }
        from += cells;
    }
    for (size_t j = 0, first = 0; j < n; ++j) {
        if (j > 0 && order[j].first != order[j - 1].first) first = j;
        const BlockRenderer::MixedCell& m = results[order[first].second];
        set_cell(picture, r.mixed_cells[order[j].second], m.character, m.foreground, m.background);
        if (first == j) keep_mixed_made(r, m.key, m.character, m.foreground, m.background);
    }
}

// The program's text over the blocks: a cell whose centre is on a character takes that
// character's background, and each run of characters goes side by side, centred on the
// cell row and column where the run's middle is (pushed right of the run before where
// the cells are wider than the text's).
void show_text(BlockRenderer& r, const ScreenState& s, int first_row, int last_row, CellPicture& p) {
    const int y0 = first_row * frame_height / r.rows;
    const int y1 = ((last_row + 1) * frame_height + r.rows - 1) / r.rows - 1;
    const int text_row0 = y0 / text_cell_height, text_row1 = std::min(y1 / text_cell_height, text_grid_rows - 1);
    // Only where the pixels changed: the rest of the text is as it was read.
    for (int tr = text_row0; tr <= text_row1; ++tr) {
        if (r.text_first[tr] <= r.text_last[tr]) find_text_cells(r.text, s, tr, tr, r.text_first[tr], r.text_last[tr]);
        r.text_first[tr] = text_grid_columns, r.text_last[tr] = -1;
    }
    for (int row = first_row; row <= last_row; ++row) {
        if (r.text.characters_in_row[r.text_row_at[size_t(row)]] == 0) continue;
        const GridCharacter* text = r.text.cells[r.text_row_at[size_t(row)]];
        for (int c = 0; c < r.columns; ++c) {
            const GridCharacter& t = text[r.text_column_at[size_t(c)]];
            if (t.character) {
                const uint32_t b = r.terminal_colours[t.background];
                set_cell(p, size_t(row) * size_t(p.columns) + size_t(c), ' ', b, b);
                r.text_shown[size_t(row) * size_t(r.columns) + size_t(c)] = 1;
                r.text_in_row[size_t(row)] = 1;
            }
        }
    }
    for (int tr = text_row0; tr <= text_row1; ++tr) {
        const int row = (tr * text_cell_height + text_cell_height / 2) * r.rows / frame_height;
        if (row < first_row || row > last_row || r.text.characters_in_row[tr] == 0) continue;
        const GridCharacter* text = r.text.cells[tr];
        int free_column = 0;
        for (int tc = 0; tc < text_grid_columns;) {
            if (!text[tc].character) {
                ++tc;
                continue;
            }
            int end = tc;
            while (end < text_grid_columns && text[end].character) ++end;
            // A word as a word: its characters side by side, centred where it was.
            const int n = end - tc;
            const int centre = (tc + end) * text_cell_width / 2 * r.columns / frame_width;
            int column = std::max(free_column, std::min(centre - n / 2, r.columns - n));
            for (int k = tc; k < end && column < r.columns; ++k, ++column) {
                set_cell(p, size_t(row) * size_t(p.columns) + size_t(column), text[k].character,
                         r.terminal_colours[text[k].foreground], r.terminal_colours[text[k].background]);
                r.text_shown[size_t(row) * size_t(r.columns) + size_t(column)] = 1;
                r.text_in_row[size_t(row)] = 1;
            }
            free_column = column;
            tc = end;
        }
    }
}

// Cell rows first_row..last_row made: the blocks of each in its columns first_columns..
// last_columns and where the text was, the text over the whole rows (read anew where its
// pixels changed).
void make_rows(BlockRenderer& r, const ScreenState& s, int first_row, int last_row, CellPicture& picture) {
    const int per_cell = r.part_columns * r.part_rows;
    r.mixed_cells.clear();
    r.mixed_parts.clear();
    r.mixed_keys.clear();
    for (int row = first_row; row <= last_row; ++row) {
        r.rows_made[size_t(row)] = 1;
        const int first_column = r.first_columns[size_t(row)], last_column = r.last_columns[size_t(row)];
        // The cells the text covered are made too; in a row it did not reach, only the columns.
        const bool had_text = r.text_in_row[size_t(row)];
        r.text_in_row[size_t(row)] = 0;
        const int c0 = had_text ? 0 : std::max(first_column, 0), c1 = had_text ? r.columns - 1 : last_column;
        for (int c = c0; c <= std::min(c1, r.columns - 1); ++c) {
            uint8_t& was_text = r.text_shown[size_t(row) * size_t(r.columns) + size_t(c)];
            const bool wanted = (c >= first_column && c <= last_column) || was_text;
            was_text = 0;
            if (!wanted) continue;
            const size_t i = size_t(row) * size_t(picture.columns) + size_t(c);
            // Most cells lie in one colour, and then so do all their parts.
            const int x0 = r.cell_x0[size_t(c)], y0 = r.cell_y0[size_t(row)];
            const uint8_t one = s.frame.pixels[y0 * frame_width + x0] & 15;
            if (all_of_colour(s.frame.pixels, x0, r.cell_x1[size_t(c)], y0, r.cell_y1[size_t(row)], one)) {
                const uint32_t b = r.terminal_colours[one];
                set_cell(picture, i, ' ', b, b);
                continue;
            }
            uint8_t part[6] = {};
            for (int k = 0; k < per_cell; ++k)
                part[k] =
                    part_colour(r, s, row * r.part_rows + k / r.part_columns, c * r.part_columns + k % r.part_columns);
            const uint8_t bg = part[0];
            int fg = -1, mask = 0;
            bool mixed = false;
            for (int k = 1; k < per_cell && !mixed; ++k) {
                if (part[k] == bg) continue;
                if (fg < 0) fg = part[k];
                mixed = part[k] != fg;
                mask |= 1 << k;
            }
            if (mixed) {
                uint32_t key = 1;  // never 0
                for (int k = 0; k < per_cell; ++k) key = key << 4 | part[k];
                if (const BlockRenderer::MixedCell& made = mixed_made_slot(r, key); made.key == key) {
                    set_cell(picture, i, made.character, made.foreground, made.background);
                    continue;
                }
                r.mixed_keys.push_back(key);
                r.mixed_cells.push_back(i);
                r.mixed_parts.insert(r.mixed_parts.end(), part, part + per_cell);
                continue;
            }
            const uint32_t b = r.terminal_colours[bg];
            set_cell(picture, i, symbol_of(r.part_columns, r.part_rows, mask), fg < 0 ? b : r.terminal_colours[fg], b);
        }
    }
    if (!r.mixed_cells.empty()) render_mixed_cells(r, picture);
    show_text(r, s, first_row, last_row, picture);
}

void all_text_changed(BlockRenderer& r) {
    std::fill(std::begin(r.text_first), std::end(r.text_first), 0);
    std::fill(std::begin(r.text_last), std::end(r.text_last), text_grid_columns - 1);
}

}  // namespace

uint32_t terminal_colour(ColourMode mode, const uint32_t palette_rgb[16], uint32_t rgb) {
    rgb &= 0xFFFFFF;
    if (mode == ColourMode::Direct) return rgb;
    if (mode == ColourMode::Palette256) return nearest_of_256(rgb);
    // Sixteen: the palette colour nearest, by its number.
    return vga_to_ansi[nearest_palette_colour(palette_rgb, rgb)];
}

void open_block_renderer(BlockRenderer& r, int columns, int rows, int symbol_tags, ColourMode mode) {
    r.columns = columns;
    r.rows = rows;
    r.colour_mode = mode;
    if (symbol_tags & CHAFA_SYMBOL_TAG_SEXTANT)
        r.part_columns = 2, r.part_rows = 3;
    else if (symbol_tags & CHAFA_SYMBOL_TAG_QUAD)
        r.part_columns = 2, r.part_rows = 2;
    else if (symbol_tags & CHAFA_SYMBOL_TAG_HALF)
        r.part_columns = 1, r.part_rows = 2;
    else
        r.part_columns = 1, r.part_rows = 1;
    // The few cells libchafa is given are not worth a thread each: it would start several
    // for every picture.
    chafa_set_n_threads(1);
    auto* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, ChafaSymbolTags(symbol_tags));
    r.symbols = map;
    r.text_shown.assign(size_t(columns) * size_t(rows), 0);
    r.text_in_row.assign(size_t(rows), 0);
    r.rows_made.assign(size_t(rows), 1);
    r.mixed_made.assign(mixed_made_slots, BlockRenderer::MixedCell{});
    r.mixed_made_count = 0;
    r.column_taps = make_taps(frame_width, columns * r.part_columns);
    r.row_taps = make_taps(frame_height, rows * r.part_rows);
    auto spans = [](const BlockRenderer::Taps& taps, int cells, int parts, std::vector<int>& first,
                    std::vector<int>& last) {
        first.resize(size_t(cells));
        last.resize(size_t(cells));
        for (int k = 0; k < cells; ++k) {
            const size_t p0 = size_t(k * parts), p1 = size_t(k * parts + parts - 1);
            first[size_t(k)] = taps.first[p0];
            last[size_t(k)] = taps.first[p1] + taps.count[p1] - 1;
        }
    };
    spans(r.column_taps, columns, r.part_columns, r.cell_x0, r.cell_x1);
    spans(r.row_taps, rows, r.part_rows, r.cell_y0, r.cell_y1);
    r.text_column_at.resize(size_t(columns));
    for (int c = 0; c < columns; ++c)
        r.text_column_at[size_t(c)] = (2 * c + 1) * frame_width / (2 * columns) / text_cell_width;
    r.text_row_at.resize(size_t(rows));
    for (int row = 0; row < rows; ++row)
        r.text_row_at[size_t(row)] = (2 * row + 1) * frame_height / (2 * rows) / text_cell_height;
    open_text_cells(r.text);
    all_text_changed(r);
}

void close_block_renderer(BlockRenderer& r) {
    for (void*& canvas : r.canvases) {
        if (canvas) chafa_canvas_unref(static_cast<ChafaCanvas*>(canvas));
        canvas = nullptr;
    }
    if (r.symbols) chafa_symbol_map_unref(static_cast<ChafaSymbolMap*>(r.symbols));
    r.symbols = nullptr;
}

void set_block_palette(BlockRenderer& r, const uint8_t palette[16][3]) {
    Rgb rgb[16];
    palette_to_rgb(palette, rgb);
    for (int i = 0; i < 16; ++i) r.colours[i] = pack_rgb(rgb[i]);
    for (int i = 0; i < 16; ++i) r.terminal_colours[i] = terminal_colour(r.colour_mode, r.colours, r.colours[i]);
    r.mixed_made.assign(mixed_made_slots, BlockRenderer::MixedCell{});
    r.mixed_made_count = 0;
}

void cell_rows_reached(const BlockRenderer& r, int y0, int y1, int& first_row, int& last_row) {
    // Whole text rows: a character shows in the cell row its centre is in.
    y0 = y0 / text_cell_height * text_cell_height;
    y1 = std::min(frame_height - 1, y1 / text_cell_height * text_cell_height + text_cell_height - 1);
    const int parts = r.rows * r.part_rows;
    // The part rows whose span [t, t+1) * 480 / parts meets [y0, y1 + 1).
    first_row = int(int64_t(y0) * parts / frame_height) / r.part_rows;
    last_row = std::min(parts - 1, int((int64_t(y1 + 1) * parts + frame_height - 1) / frame_height) - 1) / r.part_rows;
}

void cell_columns_reached(const BlockRenderer& r, int x0, int x1, int& first_column, int& last_column) {
    const int parts = r.columns * r.part_columns;
    // The part columns whose span [t, t+1) * 640 / parts meets [x0, x1 + 1).
    first_column = int(int64_t(x0) * parts / frame_width) / r.part_columns;
    last_column =
        std::min(parts - 1, int((int64_t(x1 + 1) * parts + frame_width - 1) / frame_width) - 1) / r.part_columns;
}

void render_block_rows(BlockRenderer& r, const ScreenState& s, int first_row, int last_row, int first_column,
                       int last_column, CellPicture& picture) {
    all_text_changed(r);
    r.first_columns.resize(size_t(r.rows));
    r.last_columns.resize(size_t(r.rows));
    for (int row = first_row; row <= last_row; ++row)
        r.first_columns[size_t(row)] = first_column, r.last_columns[size_t(row)] = last_column;
    make_rows(r, s, first_row, last_row, picture);
}

void render_changed_blocks(BlockRenderer& r, uint8_t* shown, const ScreenState& s, const Rect& changed, bool all,
                           CellPicture& picture) {
    // Per cell row the columns reached; none when first > last.
    std::vector<int>& first = r.first_columns;
    std::vector<int>& last = r.last_columns;
    first.assign(size_t(r.rows), all ? 0 : r.columns);
    last.assign(size_t(r.rows), all ? r.columns - 1 : -1);
    if (all) {
        std::memcpy(shown, s.frame.pixels, size_t(frame_width) * frame_height);
        all_text_changed(r);
    } else {
        const int columns0 = std::max(changed.x0, 0), columns1 = std::min(changed.x1, frame_width - 1);
        for (int y = std::max(changed.y0, 0); y <= std::min(changed.y1, frame_height - 1) && columns0 <= columns1;
             ++y) {
            uint8_t* was = shown + size_t(y) * frame_width;
            const uint8_t* now = s.frame.pixels + size_t(y) * frame_width;
            int x0 = columns0, x1 = columns1;
            if (!changed_span(was, now, x0, x1)) continue;
            std::memcpy(was + x0, now + x0, size_t(x1 - x0 + 1));
            const int text_row = y / text_cell_height;
            r.text_first[text_row] = std::min(r.text_first[text_row], x0 / text_cell_width);
            r.text_last[text_row] = std::max(r.text_last[text_row], x1 / text_cell_width);
            int row0, row1, c0, c1;
            cell_rows_reached(r, y, y, row0, row1);
            cell_columns_reached(r, x0, x1, c0, c1);
            for (int row = row0; row <= row1; ++row) {
                first[size_t(row)] = std::min(first[size_t(row)], c0);
                last[size_t(row)] = std::max(last[size_t(row)], c1);
            }
        }
    }
    // Runs of changed rows together (one call of libchafa for each run's mixed cells), each
    // row in its own columns: a cell's blocks are its own pixels' alone.
    for (int row = 0; row < r.rows; ++row) {
        if (first[size_t(row)] > last[size_t(row)]) continue;
        int row1 = row;
        while (row1 + 1 < r.rows && first[size_t(row1 + 1)] <= last[size_t(row1 + 1)]) ++row1;
        make_rows(r, s, row, row1, picture);
        row = row1;
    }
}
