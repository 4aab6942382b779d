#pragma once
// The terminal view: the picture inside the terminal the program runs in, for a text
// console or an SSH session. Sixel graphics show the exact pixels where the terminal has
// them; elsewhere a character picture (libchafa) scaled to the terminal's size. Keys come
// from the same terminal. Time, redirected input and the text screen are delegated to the
// console it wraps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform.h"
#include "platform/module_abi.h"

struct ConsoleState;
struct ScreenState;
struct TerminalView;


// Takes over the terminal (raw keys, alternate screen, cursor hidden) and fills every entry
// of `platform`; nullptr and a one-line message in `error` when it cannot. The screen is
// given back when the text screen is first used after the picture, or at close, or by
// restore_terminal_now on a signal.
TerminalView* open_terminal_view(TerminalMethod method, ConsoleState& base, Platform& platform, std::string& error);
void close_terminal_view(TerminalView* view);

// --- The parts, exposed for tests ---

// Rows y0..y1-1 and columns x0..x1-1 of the frame buffer as one sixel image in the
// screen's palette (the indices as they are), appended to `out`; false if libsixel fails.
bool encode_sixel(const ScreenState& screen, int x0, int y0, int x1, int y1, std::string& out);

// What the terminal says back: the primary device attributes, the sizes asked for with
// CSI 14 t and CSI 16 t, and the answers to CSI 5 n that pace the output. Bytes of
// anything else pass by; a reply may arrive in pieces.
struct TerminalReplies {
    int state = 0;
    bool private_marker = false;
    char final_seen = 0;
    int parameters[8] = {};
    int parameter_count = 0;
    // Results.
    bool attributes_seen = false;
    bool has_sixel = false;              // attribute 4 in the device attributes
    int area_width = 0, area_height = 0;  // the text area in pixels, 0 unknown
    int cell_width = 0, cell_height = 0;  // one character cell in pixels, 0 unknown
    long status_reports = 0;              // "OK" answers to CSI 5 n
};
void scan_terminal_replies(TerminalReplies& replies, const uint8_t* bytes, size_t n);

// The parts of `now` that differ from `shown` (both frame buffers' pixels) within rows
// y0..y1, as sixel images the terminal can take: each starts on a cell boundary
// (cell_width x cell_height pixels), is a whole number of sixel rows (6 pixels) high, so
// that it paints nothing below itself, and ends at `visible_height` (a multiple of 6) at
// the latest; none overlaps another.
struct SixelBand {
    int x0, y0, x1, y1;  // x1, y1 exclusive
};
std::vector<SixelBand> changed_sixel_bands(const uint8_t* shown, const uint8_t* now, int y0, int y1, int cell_width,
                                           int cell_height, int visible_height);

// A character picture: per cell a Unicode character and its two colours (packed RGB, or
// the ANSI colour number 0..15 in sixteen-colour output).
struct CellPicture {
    int columns = 0, rows = 0;
    std::vector<uint32_t> characters, foreground, background;
};
void resize_cells(CellPicture& picture, int columns, int rows);
// Escape sequences that turn `shown` (same size; all cells unknown when its character is 0)
// into `next` on a terminal, the picture's top-left cell at (row0, column0), counted from 1:
// for each row that changed, the span from its first to its last changed cell. Rows are
// taken from `start_row` on, round, until `budget` bytes are reached (at least one row);
// `shown` becomes what the terminal then has, `start_row` where to go on. true when every
// change was written.
bool write_cell_changes(CellPicture& shown, const CellPicture& next, bool true_colour, int row0, int column0,
                        std::string& out, size_t budget, int& start_row);

// The character picture of the frame buffer. Each cell is split as its symbols split it
// (2 x 3 for sextants, 2 x 2 for quadrants, 1 x 2 for half blocks); each part takes the
// colour that covers most of the pixels under it, the background colour 0 counting a
// sixteenth, so that lines one pixel wide stay in sight; libchafa then finds the symbol
// and the two colours. Cell rows are independent, so that only those the changed pixels reach are made
// anew.
struct BlockRenderer {
    int columns = 0, rows = 0;
    int part_columns = 1, part_rows = 1;  // the parts of a cell
    bool true_colour = false;
    void* symbols = nullptr;  // the ChafaSymbolMap
    uint32_t colours[16] = {};  // the palette as packed RGB
    struct Taps {
        std::vector<int> first, count, offset;
        std::vector<float> weights;
    } column_taps, row_taps;  // the frame buffer's pixels under each part, and how much
    std::vector<uint8_t> scaled;  // the parts as RGBA at 8 x 8 pixels a cell, as libchafa wants them
};
// `symbol_tags` are ChafaSymbolTags.
void open_block_renderer(BlockRenderer& renderer, int columns, int rows, int symbol_tags, bool true_colour);
void close_block_renderer(BlockRenderer& renderer);
void set_block_palette(BlockRenderer& renderer, const uint8_t palette[16][3]);
// The cell rows that frame rows y0..y1 reach.
void cell_rows_reached(const BlockRenderer& renderer, int y0, int y1, int& first_row, int& last_row);
// Cell rows first_row..last_row of `picture` (columns x rows cells) made from the frame buffer.
void render_block_rows(BlockRenderer& renderer, const ScreenState& screen, int first_row, int last_row,
                       CellPicture& picture);
