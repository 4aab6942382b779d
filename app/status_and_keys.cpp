#include "app/status_and_keys.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "app/machine.h"
#include "text/font.h"
#include "text/number_format.h"
#include "text/text_output.h"

namespace {

void show_delay(Machine& m) {
    locate_text(m.text, m.screen, 1, 1);
    print_formatted(m.text, m.screen, "#.##", m.display.delay);
    m.display.status_shown = true;
}

void show_size(Machine& m) {
    locate_text(m.text, m.screen, 1, 1);
    print_number(m.text, m.screen, m.display.size, PrintEnding::Stay);
    m.display.status_shown = true;
}

void resize(DisplayState& d, float by) {
    d.size = d.size + by;
    d.step = d.step + by;
    d.half = std::floor(d.size / 2);
    d.third = std::floor(d.size / 3);
}

constexpr int countdown_row = 30, countdown_column = 76;
// The field of the picture "###": three places before the point, none after.
constexpr PictureField countdown_field{3, false, 0};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One row of a glyph as 8 pixels in memory order, 1 where it is set (bit 7 leftmost): times a
// colour, the row as drawn in that colour.
constexpr std::array<uint64_t, 256> glyph_rows = [] {
    std::array<uint64_t, 256> rows{};
    for (int bits = 0; bits < 256; ++bits)
        for (int x = 0; x < 8; ++x)
            if ((bits >> (7 - x)) & 1)
                rows[size_t(bits)] |= uint64_t(1) << (std::endian::native == std::endian::little ? 8 * x : 8 * (7 - x));
    return rows;
}();

// Whether the 8x16 cells of the graphics screen from (row, column) on show `text` in
// `colour` on black, as printing it there would leave them.
bool cells_show(const ScreenState& screen, int row, int column, const std::string& text, uint8_t colour) {
    const int y0 = (row - 1) * 16;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char* glyph = font_8x16[static_cast<unsigned char>(text[i])];
        const uint8_t* p = &screen.frame.pixels[y0 * frame_width + (column - 1 + int(i)) * 8];
        for (int y = 0; y < 16; ++y, p += frame_width) {
            uint64_t shown;
            std::memcpy(&shown, p, sizeof shown);
            if (shown != glyph_rows[glyph[y]] * colour) return false;
        }
    }
    return true;
}

}  // namespace

void show_countdown(Machine& m) {
    const DisplayState& d = m.display;
    CountdownText& c = m.countdown;
    locate_text(m.text, m.screen, countdown_row, countdown_column);
    const float value = std::fabs(d.display_length - d.elapsed);
    // The number moves every frame (by the pause), its whole seconds once a second; one that
    // stands (no pause on the simulated clock) is not even formatted again.
    if (!same_bits(value, c.value)) {
        c.text = format_field(countdown_field, value);
        c.value = value;
    }
    // Cells that already show the text (not drawn over since) are left alone: the print
    // would draw the very same pixels and leave the cursor where it is put here.
    if (m.screen.mode == 12 && countdown_column - 1 + int(c.text.size()) <= m.text.width &&
        cells_show(m.screen, countdown_row, countdown_column, c.text, m.text.text_colour)) {
        m.text.column = uint8_t(countdown_column + c.text.size());
        return;
    }
    print_formatted(m.text, m.screen, "###", value);
}

void expire_status(Machine& m) {
    if (!m.display.status_shown) return;
    locate_text(m.text, m.screen, 1, 1);
    print_text(m.text, m.screen, "    ", PrintEnding::Stay);
    m.display.status_shown = false;
}

void handle_key(Machine& m) {
    DisplayState& d = m.display;
    const std::string& key = d.key;
    if (key == "+") {
        d.delay = d.delay - 0.05f;
        if (d.delay < 0) d.delay = 0;
        show_delay(m);
    } else if (key == "-") {
        d.delay = d.delay + 0.05f;
        if (d.delay > 1) d.delay = 1;
        show_delay(m);
    } else if (key == "L") {
        d.display_length = d.display_length + 5;
        if (d.display_length > locked_display_length) {
            d.display_length = locked_display_length;
            locate_text(m.text, m.screen, countdown_row, countdown_column);
            print_text(m.text, m.screen, "   ", PrintEnding::Stay);
        }
    } else if (key == "S") {
        d.display_length = d.display_length - 5;
        if (d.display_length <= 0) d.display_length = 5;
    } else if (key == "I") {
        if (d.size < 100) {
            resize(d, 1);
            show_size(m);
        }
    } else if (key == "D") {
        if (d.size > 1) {
            resize(d, -1);
            show_size(m);
        }
    } else if (key == "N") {
        d.display_start = 0;
    } else {
        d.quit = true;
    }
}
