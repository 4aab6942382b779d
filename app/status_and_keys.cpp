#include "app/status_and_keys.h"

#include <cmath>
#include <cstring>

#include "app/machine.h"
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

}  // namespace

namespace {

constexpr int countdown_row = 30, countdown_column = 76;
// The field of the picture "###": three places before the point, none after.
constexpr PictureField countdown_field{3, false, 0};

bool overlaps(const Rect& a, const Rect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Something was drawn within `drawn`: a countdown beneath it must be printed again.
void note_drawn(Machine& m, const Rect& drawn) {
    CountdownCell& c = m.countdown;
    if (c.valid && overlaps(drawn, c.cell)) c.valid = false;
}

}  // namespace

void show_countdown(Machine& m) {
    const DisplayState& d = m.display;
    CountdownCell& c = m.countdown;
    const Rect before = take_dirty(m.screen.frame);
    unite(c.unshown, before);
    note_drawn(m, before);
    locate_text(m.text, m.screen, countdown_row, countdown_column);
    const float value = std::fabs(d.display_length - d.elapsed);
    // The same text in the same colour on untouched cells: the print would draw the very
    // pixels already there, and leave the cursor where it is put here. The number moves every
    // frame (by the pause), its whole seconds once a second; a number that stands (no pause on
    // the simulated clock) is not even formatted again.
    if (c.valid && c.colour == m.text.text_colour && c.mode == m.screen.mode && c.width == m.text.width) {
        bool same = same_bits(value, c.value);
        if (!same) {
            std::string text = format_field(countdown_field, value);
            same = text == c.text;
            if (same) c.value = value;
        }
        if (same) {
            m.text.column = uint8_t(countdown_column + c.text.size());
            return;
        }
    }
    print_formatted(m.text, m.screen, "###", value);
    c.cell = take_dirty(m.screen.frame);
    unite(c.unshown, c.cell);
    // Only a print that drew cells on one row, on the graphics screen, is kept: one that
    // wrapped or scrolled, or went to the text screen, is printed again every time.
    c.valid = m.screen.mode != 0 && !rect_empty(c.cell) && m.text.row == countdown_row &&
              m.text.column > countdown_column;
    c.text = format_field(countdown_field, value);
    c.valid = c.valid && m.text.column == countdown_column + int(c.text.size());
    c.value = value;
    c.colour = m.text.text_colour;
    c.mode = m.screen.mode;
    c.width = m.text.width;
}

Rect take_changed(Machine& m) {
    const Rect after = take_dirty(m.screen.frame);
    note_drawn(m, after);
    Rect changed = m.countdown.unshown;
    unite(changed, after);
    m.countdown.unshown = Rect{};
    return changed;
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
        if (d.display_length > 125) {
            d.display_length = 125;
            locate_text(m.text, m.screen, 30, 76);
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
