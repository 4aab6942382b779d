#pragma once
// The program's own text among the frame buffer's pixels: cells of its 80 x 30 text grid
// (8 x 16 pixels each) that show a printable character of its font in two colours. Drawn
// as blocks such a character is a blot unless the terminal's cells are very small; the
// terminal can draw it as the character itself, in its colours.
#include <cstdint>
#include <vector>

struct ScreenState;

constexpr int text_cell_width = 8, text_cell_height = 16;
constexpr int text_grid_columns = 80, text_grid_rows = 30;

struct GridCharacter {
    uint8_t character = 0;  // 0: not a character
    uint8_t foreground = 0, background = 0;
};

struct TextCells {
    GridCharacter cells[text_grid_rows][text_grid_columns];
    int characters_in_row[text_grid_rows] = {};  // most rows have none
    // The printable characters' bitmaps, by a hash of their 16 rows, to look up a cell's.
    std::vector<uint64_t> glyph_keys;
    std::vector<uint8_t> glyph_characters;
};

void open_text_cells(TextCells& text);
// Text rows first_row..last_row (0..29), columns first_column..last_column (0..79), found
// anew in `screen`.
void find_text_cells(TextCells& text, const ScreenState& screen, int first_row, int last_row, int first_column = 0,
                     int last_column = text_grid_columns - 1);
