#include "platform/terminal_view/block_renderer.h"

#include <algorithm>
#include <cmath>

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

// The colour the terminal shows for a cell colour.
uint32_t terminal_colour(const BlockRenderer& r, uint32_t rgb) {
    if (r.true_colour) return rgb & 0xFFFFFF;
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = long((rgb >> 16) & 255) - long((r.colours[i] >> 16) & 255);
        const long dg = long((rgb >> 8) & 255) - long((r.colours[i] >> 8) & 255);
        const long db = long(rgb & 255) - long(r.colours[i] & 255);
        const long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
    }
    return vga_to_ansi[best];
}

}  // namespace

void open_block_renderer(BlockRenderer& r, int columns, int rows, int symbol_tags, bool true_colour) {
    r.columns = columns;
    r.rows = rows;
    r.true_colour = true_colour;
    if (symbol_tags & CHAFA_SYMBOL_TAG_SEXTANT)
        r.part_columns = 2, r.part_rows = 3;
    else if (symbol_tags & CHAFA_SYMBOL_TAG_QUAD)
        r.part_columns = 2, r.part_rows = 2;
    else if (symbol_tags & CHAFA_SYMBOL_TAG_HALF)
        r.part_columns = 1, r.part_rows = 2;
    else
        r.part_columns = 1, r.part_rows = 1;
    auto* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, ChafaSymbolTags(symbol_tags));
    r.symbols = map;
    r.column_taps = make_taps(frame_width, columns * r.part_columns);
    r.row_taps = make_taps(frame_height, rows * r.part_rows);
    r.scaled.assign(size_t(columns) * 8 * size_t(rows) * 8 * 4, 255);
}

void close_block_renderer(BlockRenderer& r) {
    if (r.symbols) chafa_symbol_map_unref(static_cast<ChafaSymbolMap*>(r.symbols));
    r.symbols = nullptr;
}

void set_block_palette(BlockRenderer& r, const uint8_t palette[16][3]) {
    Rgb rgb[16];
    palette_to_rgb(palette, rgb);
    for (int i = 0; i < 16; ++i) r.colours[i] = pack_rgb(rgb[i]);
}

void cell_rows_reached(const BlockRenderer& r, int y0, int y1, int& first_row, int& last_row) {
    const int parts = r.rows * r.part_rows;
    // The part rows whose span [t, t+1) * 480 / parts meets [y0, y1 + 1).
    first_row = int(int64_t(y0) * parts / frame_height) / r.part_rows;
    last_row = std::min(parts - 1, int((int64_t(y1 + 1) * parts + frame_height - 1) / frame_height) - 1) / r.part_rows;
}

void render_block_rows(BlockRenderer& r, const ScreenState& s, int first_row, int last_row, CellPicture& picture) {
    const int width = r.columns * 8;
    const BlockRenderer::Taps& ct = r.column_taps;
    const BlockRenderer::Taps& rt = r.row_taps;
    // Where the parts of a cell lie in its 8 x 8 pixels: 3, 2, 3 rows for thirds.
    auto edge = [](int k, int parts) { return (16 * k + parts) / (2 * parts); };
    for (int pr = first_row * r.part_rows; pr < (last_row + 1) * r.part_rows; ++pr) {
        const size_t pri = size_t(pr);
        const int y0 = (pr / r.part_rows) * 8 + edge(pr % r.part_rows, r.part_rows);
        const int y1 = (pr / r.part_rows) * 8 + edge(pr % r.part_rows + 1, r.part_rows);
        for (int pc = 0; pc < r.columns * r.part_columns; ++pc) {
            const size_t pci = size_t(pc);
            float cover[16] = {};
            for (int j = 0; j < rt.count[pri]; ++j) {
                const uint8_t* src = s.frame.pixels + (rt.first[pri] + j) * frame_width + ct.first[pci];
                const float wy = rt.weights[size_t(rt.offset[pri] + j)];
                for (int i = 0; i < ct.count[pci]; ++i)
                    cover[src[i] & 15] += wy * ct.weights[size_t(ct.offset[pci] + i)];
            }
            cover[0] *= 1.0f / 16;
            int colour = 0;
            for (int c = 1; c < 16; ++c)
                if (cover[c] > cover[colour]) colour = c;
            const uint32_t rgb = r.colours[colour];
            const int x0 = (pc / r.part_columns) * 8 + edge(pc % r.part_columns, r.part_columns);
            const int x1 = (pc / r.part_columns) * 8 + edge(pc % r.part_columns + 1, r.part_columns);
            for (int y = y0; y < y1; ++y) {
                uint8_t* dst = r.scaled.data() + (size_t(y) * size_t(width) + size_t(x0)) * 4;
                for (int x = x0; x < x1; ++x, dst += 4)
                    dst[0] = uint8_t(rgb >> 16), dst[1] = uint8_t(rgb >> 8), dst[2] = uint8_t(rgb), dst[3] = 255;
            }
        }
    }
    const int t0 = first_row * 8, t1 = (last_row + 1) * 8;

    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, r.columns, last_row - first_row + 1);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_symbol_map(config, static_cast<ChafaSymbolMap*>(r.symbols));
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                 r.scaled.data() + size_t(t0) * size_t(width) * 4, width, t1 - t0, width * 4);
    for (int row = first_row; row <= last_row; ++row)
        for (int c = 0; c < r.columns; ++c) {
            const size_t i = size_t(row) * size_t(picture.columns) + size_t(c);
            gint fg = 0, bg = 0;
            chafa_canvas_get_colors_at(canvas, c, row - first_row, &fg, &bg);
            uint32_t ch = chafa_canvas_get_char_at(canvas, c, row - first_row);
            uint32_t f = terminal_colour(r, uint32_t(fg)), b = terminal_colour(r, uint32_t(bg));
            // One colour is one colour, however the cell was split.
            if (ch == full_block) b = f;
            if (f == b || ch == 0) ch = ' ';
            if (ch == ' ') f = b;
            picture.characters[i] = ch, picture.foreground[i] = f, picture.background[i] = b;
        }
    chafa_canvas_unref(canvas);
}
