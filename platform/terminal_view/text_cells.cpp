#include "platform/terminal_view/text_cells.h"

#include <algorithm>
#include <cstring>

#include "gfx/screen.h"
#include "text/font.h"

namespace {

uint64_t key_of(const uint8_t rows[text_cell_height]) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < text_cell_height; ++i) h = (h ^ rows[i]) * 1099511628211ull;
    return h;
}

// The printable character whose bitmap is `rows`, or 0.
uint8_t character_of(const TextCells& t, const uint8_t rows[text_cell_height]) {
    const uint64_t key = key_of(rows);
    auto it = std::lower_bound(t.glyph_keys.begin(), t.glyph_keys.end(), key);
    for (; it != t.glyph_keys.end() && *it == key; ++it) {
        const uint8_t c = t.glyph_characters[size_t(it - t.glyph_keys.begin())];
        if (std::memcmp(font_8x16[c], rows, text_cell_height) == 0) return c;
    }
    return 0;
}

GridCharacter find_cell(const TextCells& t, const ScreenState& s, int row, int column) {
    const uint8_t* at = s.frame.pixels + row * text_cell_height * frame_width + column * text_cell_width;
    const uint8_t a = at[0];
    // Most cells are of one colour: eight pixels a compare tell so.
    static_assert(text_cell_width == sizeof(uint64_t));
    const uint64_t all_a = 0x0101010101010101ull * a;
    uint64_t differ = 0;
    for (int y = 0; y < text_cell_height; ++y) {
        uint64_t eight;
        std::memcpy(&eight, at + y * frame_width, sizeof eight);
        differ |= eight ^ all_a;
    }
    if (differ == 0) return GridCharacter{};
    int b = -1;
    uint8_t rows[text_cell_height];
    for (int y = 0; y < text_cell_height; ++y) {
        uint8_t bits = 0;
        for (int x = 0; x < text_cell_width; ++x) {
            const uint8_t p = at[y * frame_width + x];
            if (p != a) {
                if (b < 0) b = p;
                if (p != b) return GridCharacter{};  // three colours: a picture
                bits |= uint8_t(0x80 >> x);
            }
        }
        rows[y] = bits;
    }
    if (b < 0) return GridCharacter{};  // one colour: nothing to read
    if (uint8_t c = character_of(t, rows)) return GridCharacter{c, uint8_t(b), a};
    for (uint8_t& r : rows) r = uint8_t(~r);
    if (uint8_t c = character_of(t, rows)) return GridCharacter{c, a, uint8_t(b)};
    return GridCharacter{};
}

}  // namespace

void open_text_cells(TextCells& t) {
    std::vector<std::pair<uint64_t, uint8_t>> glyphs;
    for (int c = 0x21; c <= 0x7E; ++c) glyphs.emplace_back(key_of(font_8x16[c]), uint8_t(c));
    std::sort(glyphs.begin(), glyphs.end());
    t.glyph_keys.clear();
    t.glyph_characters.clear();
    for (const auto& [key, c] : glyphs) t.glyph_keys.push_back(key), t.glyph_characters.push_back(c);
    for (auto& row : t.cells) std::fill(std::begin(row), std::end(row), GridCharacter{});
    std::fill(std::begin(t.characters_in_row), std::end(t.characters_in_row), 0);
}

void find_text_cells(TextCells& t, const ScreenState& s, int first_row, int last_row, int first_column,
                     int last_column) {
    first_row = std::max(first_row, 0);
    last_row = std::min(last_row, text_grid_rows - 1);
    first_column = std::max(first_column, 0);
    last_column = std::min(last_column, text_grid_columns - 1);
    for (int r = first_row; r <= last_row; ++r) {
        for (int c = first_column; c <= last_column; ++c) t.cells[r][c] = find_cell(t, s, r, c);
        t.characters_in_row[r] = int(std::count_if(std::begin(t.cells[r]), std::end(t.cells[r]),
                                                   [](const GridCharacter& g) { return g.character != 0; }));
    }
}
