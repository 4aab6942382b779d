#include "app/closing_screen.h"

#include "app/machine.h"
#include "text/screen_mode.h"

const char* const closing_help_lines[closing_help_line_count] = {
    "KORVELL  version 1.1              by                   Pellowinkam",
    "",
    "Use +/- to change speed  of display",
    "    L(onger)/S(horter) to change length of each display",
    "     (Over 120 seconds stays on same display)",
    "    I(ncrease)/D(ecrease) to change size of objects",
    "    N(ext) display immediately. ",
    "     (Does not work when locked on same display (over 120 secs))",
    "",
    "    Any other key to end",
    "",
};

void show_closing_screen(Machine& m) {
    // The picture shown last is the last: the clear below is not for the display, and a view
    // on a screen of its own gives that back before the text comes.
    m.platform->leave_picture(m.platform->context);
    clear_screen(m.screen, m.text);
    set_screen_mode(m.screen, m.text, 0);
    for (const char* line : closing_help_lines) print_text(m.text, m.screen, line, PrintEnding::LineEnd);
    pass_console_output(m.text, *m.platform);
}
