#include "app/status_and_keys.h"

#include <cmath>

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

void show_countdown(Machine& m) {
    const DisplayState& d = m.display;
    locate_text(m.text, m.screen, 30, 76);
    print_formatted(m.text, m.screen, "###", std::fabs(d.display_length - d.elapsed));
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
