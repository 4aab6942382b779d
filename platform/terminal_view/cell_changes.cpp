#include "platform/terminal_view/cell_changes.h"

#include <charconv>

#include "core/cp437.h"

namespace {

void append_number(std::string& out, long v) {
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    out.append(text, size_t(end - text));
}

void append_utf8(std::string& out, uint32_t c) {
    char utf8[4];
    out.append(utf8, encode_utf8(char32_t(c), utf8));
}

}  // namespace

void append_colour(std::string& out, int base, uint32_t colour, ColourMode mode) {
    if (mode == ColourMode::Direct) {
        out += base == 38 ? "38;2;" : "48;2;";
        append_number(out, (colour >> 16) & 255);
        out += ';';
        append_number(out, (colour >> 8) & 255);
        out += ';';
        append_number(out, colour & 255);
    } else if (mode == ColourMode::Palette256) {
        out += base == 38 ? "38;5;" : "48;5;";
        append_number(out, colour & 255);
    } else {
        const int first = base == 38 ? (colour < 8 ? 30 : 90) : (colour < 8 ? 40 : 100);
        append_number(out, first + long(colour & 7));
    }
}

void append_cursor_position(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, column);
    out += 'H';
}

void resize_cells(CellPicture& p, int columns, int rows) {
    p.columns = columns;
    p.rows = rows;
    const size_t n = size_t(columns) * size_t(rows);
    p.characters.assign(n, 0);
    p.foreground.assign(n, 0);
    p.background.assign(n, 0);
}

bool write_cell_changes(CellPicture& shown, const CellPicture& next, ColourMode mode, int row0, int column0,
                        std::string& out, size_t budget, int& start_row, uint8_t* rows_made) {
    constexpr uint32_t unknown = 0xFFFFFFFFu;
    uint32_t fg = unknown, bg = unknown;  // what the terminal has set now
    auto differs = [&](size_t i) {
        return shown.characters[i] == 0 || shown.characters[i] != next.characters[i] ||
               shown.foreground[i] != next.foreground[i] || shown.background[i] != next.background[i];
    };
    const size_t begin = out.size();
    const int rows = next.rows;
    start_row = rows > 0 ? ((start_row % rows) + rows) % rows : 0;
    for (int k = 0; k < rows; ++k) {
        const int r = (start_row + k) % rows;
        if (rows_made && !rows_made[r]) continue;
        const size_t row_start = size_t(r) * size_t(next.columns);
        // The span from the first changed cell to the last, each sought from its end.
        int first = 0, last = next.columns - 1;
        while (first < next.columns && !differs(row_start + size_t(first))) ++first;
        if (first == next.columns) first = -1;
        while (first >= 0 && !differs(row_start + size_t(last))) --last;
        if (first < 0) {
            if (rows_made) rows_made[r] = 0;
            continue;
        }
        if (out.size() - begin >= budget) {
            start_row = r;
            return false;
        }
        if (rows_made) rows_made[r] = 0;
        append_cursor_position(out, row0 + r, column0 + first);
        for (int c = first; c <= last; ++c) {
            const size_t i = row_start + size_t(c);
            const uint32_t ch = next.characters[i];
            const bool set_fg = ch != ' ' && next.foreground[i] != fg;
            const bool set_bg = ch != full_block && next.background[i] != bg;
            if (set_fg || set_bg) {
                out += "\x1b[";
                if (set_fg) append_colour(out, 38, fg = next.foreground[i], mode);
                if (set_fg && set_bg) out += ';';
                if (set_bg) append_colour(out, 48, bg = next.background[i], mode);
                out += 'm';
            }
            append_utf8(out, ch);
            shown.characters[i] = ch, shown.foreground[i] = next.foreground[i],
            shown.background[i] = next.background[i];
        }
    }
    start_row = 0;
    return true;
}
