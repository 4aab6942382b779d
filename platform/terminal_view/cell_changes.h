#pragma once
// A character picture and the escape sequences that bring a terminal's cells up to date
// with it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The one symbol whose background never shows.
constexpr uint32_t full_block = 0x2588;

// How colours reach the terminal: 24-bit, one of the 256 of the xterm palette, or one of
// the sixteen ANSI colours (whose shades each terminal's theme decides).
enum class ColourMode { Sixteen, Palette256, Direct };

// A character picture: per cell a Unicode character and its two colours (packed RGB in
// direct colour, else the colour's number: 0..255, or the ANSI number 0..15).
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
// change was written. `rows_made` (one flag a row, or null for all) says which rows of `next`
// may differ from `shown`: the others are not looked at, and the flag of each row brought up
// to date is cleared.
bool write_cell_changes(CellPicture& shown, const CellPicture& next, ColourMode mode, int row0, int column0,
                        std::string& out, size_t budget, int& start_row, uint8_t* rows_made = nullptr);

// The SGR parameters of one colour: `base` 38 (foreground) or 48 (background).
void append_colour(std::string& out, int base, uint32_t colour, ColourMode mode);
// CSI row;column H, counted from 1.
void append_cursor_position(std::string& out, int row, int column);
