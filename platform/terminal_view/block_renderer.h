#pragma once
// The character picture of the frame buffer. Each cell is split as its symbols split it
// (2 x 3 for sextants, 2 x 2 for quadrants, 1 x 2 for half blocks); each part takes the
// colour that covers most of the pixels under it, the background colour 0 counting a
// sixteenth, so that lines one pixel wide stay in sight. A cell of one or two colours is
// its symbol exactly: the parts of one colour are the symbol's, the others its background.
// Only a cell of three colours or more needs a choice, and libchafa makes it. The
// program's text (text_cells.h) is shown as characters over the blocks. Cell rows are
// independent, so that only those the changed pixels reach are made anew.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/rect.h"
#include "platform/terminal_view/cell_changes.h"
#include "platform/terminal_view/text_cells.h"

struct ScreenState;

struct BlockRenderer {
    int columns = 0, rows = 0;
    int part_columns = 1, part_rows = 1;  // the parts of a cell
    ColourMode colour_mode = ColourMode::Sixteen;
    void* symbols = nullptr;             // the ChafaSymbolMap
    uint32_t colours[16] = {};           // the palette as packed RGB
    uint32_t terminal_colours[16] = {};  // the palette as the terminal is told it
    struct Taps {
        std::vector<int> first, count, offset;
        std::vector<float> weights;
    } column_taps, row_taps;  // the frame buffer's pixels under each part, and how much
    // The cells of three colours or more, as RGBA at 8 x 8 pixels a cell side by side, as
    // libchafa wants them, and where they go.
    std::vector<uint8_t> mixed_pixels;
    std::vector<size_t> mixed_cells;
    std::vector<uint32_t> mixed_keys;
    // What libchafa made of the cells of three colours or more, by their parts' colours: it
    // makes each cell from its own pixels alone, and the same parts come by again and again.
    // Open addressing; key 0 is a free slot. Forgotten when the palette changes.
    struct MixedCell {
        uint32_t key = 0;
        uint32_t character = 0, foreground = 0, background = 0;
    };
    std::vector<MixedCell> mixed_made;
    size_t mixed_made_count = 0;
    // Kept from one picture to the next: the mixed cells by their parts, those made, what
    // libchafa made.
    std::vector<std::pair<uint32_t, uint32_t>> mixed_order;
    std::vector<uint32_t> mixed_unique;
    std::vector<MixedCell> mixed_results;
    // libchafa's canvases for them, 2^k cells wide, kept: making one prepares the symbol
    // map anew, which cost eight times the drawing. The cells past the last are white.
    void* canvases[32] = {};
    TextCells text;
    // Per text row the columns whose pixels changed since they were last read for text
    // (none when first > last): only those are read again.
    int text_first[text_grid_rows] = {}, text_last[text_grid_rows] = {};
    // The cells the text covered when last made: they are made anew with their row, as
    // the text may have moved away from them however few pixels changed.
    std::vector<uint8_t> text_shown;
    std::vector<uint8_t> text_in_row;  // per cell row: whether text_shown has any
    // Per cell row whether it was made since its changes were last written (all at first).
    std::vector<uint8_t> rows_made;
    // Where each cell's pixels lie (the union of its parts'), and the text cell at its centre.
    std::vector<int> cell_x0, cell_x1, cell_y0, cell_y1, text_column_at, text_row_at;
    // Kept from one picture to the next: per cell row the columns reached, the mixed cells'
    // parts.
    std::vector<int> first_columns, last_columns;
    std::vector<uint8_t> mixed_parts;
};
// `symbol_tags` are ChafaSymbolTags.
void open_block_renderer(BlockRenderer& renderer, int columns, int rows, int symbol_tags, ColourMode mode);
void close_block_renderer(BlockRenderer& renderer);
void set_block_palette(BlockRenderer& renderer, const uint8_t palette[16][3]);
// The colour number (or packed RGB) a terminal in `mode` is told for the colour `rgb`.
uint32_t terminal_colour(ColourMode mode, const uint32_t palette_rgb[16], uint32_t rgb);
// The cell rows that frame rows y0..y1 reach.
void cell_rows_reached(const BlockRenderer& renderer, int y0, int y1, int& first_row, int& last_row);
// The cell columns that frame columns x0..x1 reach.
void cell_columns_reached(const BlockRenderer& renderer, int x0, int x1, int& first_column, int& last_column);
// Cell rows first_row..last_row of `picture` (columns x rows cells) made from the frame buffer:
// their blocks in columns first_column..last_column (where the pixels changed) and wherever
// the text was, and the text over the whole rows.
void render_block_rows(BlockRenderer& renderer, const ScreenState& screen, int first_row, int last_row,
                       int first_column, int last_column, CellPicture& picture);
// The cells that the pixels in `changed` differing from `shown` (the frame buffer's pixels
// as last made) reach, made anew in `picture`; all of it when `all`. Those pixels of `shown`
// (all of them when `all`) become the frame buffer's. Outside `changed` the frame buffer is
// taken to be as shown.
void render_changed_blocks(BlockRenderer& renderer, uint8_t* shown, const ScreenState& screen, const Rect& changed,
                           bool all, CellPicture& picture);

// The block picture on the terminal: the renderer, the picture as it should be (`next`) and
// the cells the terminal has (`shown`).
struct BlockPicture {
    int symbol_tags = 0;
    BlockRenderer renderer;
    CellPicture shown, next;
    int next_row = 0;  // where a present cut short by its budget goes on
};
