/*
 * Prints characters into a scrolling window of an 80-column screen. In mode 0 they go to a grid of
 * cells and, as UTF-8, to a buffer that pass_console_output later replays; otherwise glyph pixels
 * go into the frame. print_text checks the fit, then sends each byte through output_char, which
 * obeys control codes or calls draw_glyph. Rows and columns count from 1, and column stands at
 * width + 1 after a full line. Rows window_top to window_bottom scroll, while last_row lies below
 * them and stays put.
 */
#include "text/text_output.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/cp437.h"
#include "core/failure.h"
#include "core/platform.h"
#include "gfx/screen.h"
#include "text/font.h"

namespace {

constexpr int cell_width = 8;
constexpr int cell_height = 16;
constexpr int text_screen_rows = 25;
constexpr int text_screen_columns = 80;

// One font byte spread over the eight pixel bytes of a cell row: 0xFF where the bit is
// set, leftmost bit at the lowest address.
constexpr std::array<uint64_t, 256> make_bit_masks() {
    std::array<uint64_t, 256> masks{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i) {
            // The lowest address is the low byte on a little-endian machine, so the leftmost
            // pixel, i = 0, is shifted by 0 there and by 56 on a big-endian one.
            const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
            if ((b >> (7 - i)) & 1) masks[size_t(b)] |= uint64_t(0xFF) << shift;
        }
    return masks;
}
constexpr auto bit_masks = make_bit_masks();

bool on_text_screen(const ScreenState& screen) { return screen.mode == 0; }

void console_write(TextState& text, const ScreenState& screen, std::string_view utf8) {
    if (on_text_screen(screen)) text.console_text.append(utf8);
}

// Keeps the clear as an offset into the buffered text, which fixes its place among the writes.
void console_clear(TextState& text) { text.console_clears.push_back(text.console_text.size()); }

TextCell* cell_row(TextState& text, int row) { return &text.cells[(row - 1) * text_screen_columns]; }

// Blank whole text rows first..last (1-based) in blank_attribute, without the console.
void blank_rows(TextState& text, ScreenState& screen, int first, int last) {
    if (on_text_screen(screen)) {
        if (first < 1) first = 1;
        if (last > text_screen_rows) last = text_screen_rows;
        for (int r = first; r <= last; ++r) {
            TextCell* row = cell_row(text, r);
            for (int c = 0; c < text_screen_columns; ++c) row[c] = TextCell{32, text.blank_attribute};
        }
    } else {
        // Row 30 covers pixel rows 464 to 479. A range reaching outside the frame is ignored, not
        // clamped as on the text screen. blank_attribute serves here as the pixel value.
        const int y0 = (first - 1) * cell_height;
        const int y1 = last * cell_height - 1;
        if (y0 < 0 || y1 >= frame_height || y0 > y1) return;
        std::memset(&screen.frame.pixels[y0 * frame_width], text.blank_attribute, size_t(y1 - y0 + 1) * frame_width);
        mark_dirty(screen.frame, 0, frame_width - 1, y0, y1);
    }
}

void clear_window_and_bottom_row(TextState& text, ScreenState& screen) {
    blank_rows(text, screen, text.window_top, text.window_bottom);
    blank_rows(text, screen, text.last_row, text.last_row);
}

void print_blanks(TextState& text, ScreenState& screen, int count) {
    for (int i = 0; i < count; ++i) output_char(text, screen, 32);
}

}  // namespace

void init_text(TextState& text) {
    text = TextState{};
    for (TextCell& c : text.cells) c = TextCell{32, 7};
}

// screen.mode must already be the new mode. Window, colours and cursor are reset on every call,
// but the contents are blanked only if the mode changed.
void reset_text_for_mode(TextState& text, ScreenState& screen, bool mode_changed) {
    text.width = 80;
    text.window_top = 1;
    if (screen.mode == 0) {
        text.window_bottom = 24;
        text.last_row = 25;
        text.text_attribute = 7;
        text.blank_attribute = 7;
    } else {
        text.window_bottom = 29;
        text.last_row = 30;
        text.text_colour = 15;
        text.blank_attribute = 0;
    }
    if (mode_changed) {
        if (screen.mode == 0)
            for (TextCell& c : text.cells) c = TextCell{32, 7};
        text.row = text.window_top;
        text.column = 1;
        // The bottom row is blanked by hand: these blanks are not printed text.
        blank_rows(text, screen, text.last_row, text.last_row);
    }
    text.row = 1;
    text.column = 1;
}

// In graphics this only homes the cursor; clear_screen leaves the pixels to clear_graphics.
void clear_text(TextState& text, ScreenState& screen) {
    if (on_text_screen(screen)) {
        clear_window_and_bottom_row(text, screen);
        console_clear(text);
    }
    text.row = text.window_top;
    text.column = 1;
}

void locate_text(TextState& text, const ScreenState&, std::optional<int> row, std::optional<int> column,
                 std::optional<int> visible, std::optional<int> first, std::optional<int> last) {
    for (const std::optional<int>& a : {row, column, visible, first, last})
        if (a && (*a < 0 || *a > 255)) fail(IllegalFunctionCall);

    if (visible) {
        if (*visible > 1) fail(IllegalFunctionCall);
        text.cursor_visible = *visible == 1;
    }
    if (last && !first) fail(IllegalFunctionCall);
    if (first) {
        const int l = last ? *last : *first;
        if (*first > 31 || l > 31) fail(IllegalFunctionCall);
        text.cursor_first_line = uint8_t(*first);
        text.cursor_last_line = uint8_t(l);
    }

    if (row) {
        if (*row == 0) fail(IllegalFunctionCall);
        // The cursor may go to a row of the window or to last_row: in mode 0, rows 1 to 24, or 25.
        if (*row <= text.window_bottom) {
            if (*row < text.window_top) fail(IllegalFunctionCall);
        } else if (*row != text.last_row) {
            fail(IllegalFunctionCall);
        }
    }
    if (column && (*column < 1 || *column > text.width)) fail(IllegalFunctionCall);

    // Stored after both checks, so a bad column does not leave a new row behind.
    if (row) text.row = uint8_t(*row);
    if (column) text.column = uint8_t(*column);
}

void output_char(TextState& text, ScreenState& screen, uint8_t code) {
    switch (code) {
    case 10:
    case 13: output_line_end(text, screen); return;
    case 7: console_write(text, screen, "\a"); return;
    case 9:
        // Prints at least one blank, then goes on to the next column that is one past a multiple
        // of 8: from column 3, six blanks lead to column 9.
        do output_char(text, screen, 32);
        while ((text.column - 1) % 8 != 0);
        return;
    case 11:
        text.row = text.window_top;
        text.column = 1;
        return;
    case 12:
        clear_window_and_bottom_row(text, screen);
        if (on_text_screen(screen)) console_clear(text);
        text.row = text.window_top;
        text.column = 1;
        return;
    // The moves of codes 28 to 31 stop at the edges and add nothing to the console buffer.
    case 28:
        if (text.column < text.width) ++text.column;
        return;
    case 29:
        if (text.column > 1) --text.column;
        return;
    case 30:
        if (text.row > text.window_top) --text.row;
        return;
    case 31:
        if (text.row < text.window_bottom) ++text.row;
        return;
    default: break;
    }
    // The wrap waits for the next drawn character: after 80 characters column is 81 and the row is
    // unchanged, so filling a line exactly does not scroll yet.
    if (text.column > text.width) output_line_end(text, screen);
    draw_glyph(text, screen, text.row, text.column, code);
    ++text.column;
}

void output_line_end(TextState& text, ScreenState& screen) {
    text.column = 1;
    // A line end in the bottom row rejoins the window at its last row and scrolls it: in mode 0,
    // from row 25 to row 24.
    if (text.row == text.last_row) text.row = text.window_bottom;
    if (text.row == text.window_bottom)
        scroll_text_window(text, screen);
    else
        ++text.row;
    console_write(text, screen, "\n");
}

// Moves an item that does not fit whole to a fresh line: at column 78 three places are free, so
// four characters move. At column 1 a new line would gain nothing, and a longer item wraps in
// output_char.
void fit_check(TextState& text, ScreenState& screen, int length) {
    const int free = text.column > text.width ? 0 : text.width - text.column + 1;
    if (length > free && text.column > 1) output_line_end(text, screen);
}

void scroll_text_window(TextState& text, ScreenState& screen) {
    const int top = text.window_top;
    const int bottom = text.window_bottom;
    // A window of one row has nothing to move up, so blanking it is the whole scroll.
    if (top >= bottom) {
        blank_rows(text, screen, bottom, bottom);
        return;
    }
    if (on_text_screen(screen)) {
        if (bottom > text_screen_rows) return;
        std::memmove(cell_row(text, top), cell_row(text, top + 1),
                     size_t(bottom - top) * text_screen_columns * sizeof(TextCell));
    } else {
        const int to = (top - 1) * cell_height;
        const int from = top * cell_height;
        const int end = bottom * cell_height;  // first pixel row after the window
        if (end > frame_height) return;
        // Source and target overlap, which memcpy does not allow. For window rows 1 to 29, pixel
        // rows 16 to 463 move to 0 to 447, and row 29 is then blanked.
        std::memmove(&screen.frame.pixels[to * frame_width], &screen.frame.pixels[from * frame_width],
                     size_t(end - from) * frame_width);
        mark_dirty(screen.frame, 0, frame_width - 1, to, end - 1);
    }
    blank_rows(text, screen, bottom, bottom);
}

void draw_glyph(TextState& text, ScreenState& screen, int row, int column, uint8_t code) {
    if (column < 1 || column > text_screen_columns || row < 1) return;
    if (on_text_screen(screen)) {
        if (row > text_screen_rows) return;
        cell_row(text, row)[column - 1] = TextCell{code, text.text_attribute};
        char utf8[4];
        console_write(text, screen, std::string_view(utf8, encode_utf8(cp437_to_unicode(code), utf8)));
        return;
    }
    const int x0 = (column - 1) * cell_width;
    const int y0 = (row - 1) * cell_height;
    if (y0 + cell_height > frame_height) return;
    const uint8_t colour = text.text_colour;
    const unsigned char* glyph = font_8x16[code];
    uint8_t* p = &screen.frame.pixels[y0 * frame_width + x0];
    // The product repeats the colour in all eight bytes, and the mask keeps it where the glyph has
    // a bit. Colour 15 with glyph byte 0x81 sets the two outer pixels to 15 and the six between to
    // 0, so what was there before is overwritten.
    const uint64_t colour_bytes = uint64_t(colour) * 0x0101010101010101u;
    for (int y = 0; y < cell_height; ++y, p += frame_width) {
        const uint64_t glyph_row = bit_masks[glyph[y]] & colour_bytes;
        std::memcpy(p, &glyph_row, sizeof glyph_row);
    }
    mark_cell_dirty(screen.frame, x0, x0 + cell_width - 1, y0, y0 + cell_height - 1);
}

void print_ending(TextState& text, ScreenState& screen, PrintEnding ending) {
    switch (ending) {
    case PrintEnding::Stay: return;
    case PrintEnding::LineEnd: output_line_end(text, screen); return;
    case PrintEnding::NextZone: {
        constexpr int zone = 14;
        const int blanks = text.column > text.width ? zone : zone - (text.column - 1) % zone;
        const int remaining = text.column > text.width ? 0 : text.width - text.column + 1;
        // The next zone is used only if all its 14 columns fit. At column 43 the 38 places left
        // hold 14 blanks and a zone, so printing goes on at 57; at column 57 only 24 are left of
        // the 28 needed, so a new line starts.
        if (remaining < blanks + zone)
            output_line_end(text, screen);
        else
            print_blanks(text, screen, blanks);
        return;
    }
    }
}

void print_text(TextState& text, ScreenState& screen, std::string_view bytes, PrintEnding ending) {
    fit_check(text, screen, int(bytes.size()));
    for (char c : bytes) output_char(text, screen, uint8_t(c));
    print_ending(text, screen, ending);
}

// Replays writes and clears in their order: ab, a clear, then c is stored as abc with offset 2.
// Clears at the same offset have no write between them. Text and offsets are emptied together,
// since the offsets point into that text.
void pass_console_output(TextState& text, const Platform& console) {
    size_t from = 0;
    for (size_t clear_at : text.console_clears) {
        if (clear_at > from) console.console_write(console.context, text.console_text.data() + from, clear_at - from);
        console.console_clear(console.context);
        from = clear_at;
    }
    if (text.console_text.size() > from)
        console.console_write(console.context, text.console_text.data() + from, text.console_text.size() - from);
    text.console_text.clear();
    text.console_clears.clear();
}
