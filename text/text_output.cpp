#include "text/text_output.h"

#include "gfx/screen.h"
#include "sys/platform.h"

void init_text(TextState& text, Platform* console) {
    text = TextState{};
    text.console = console;
    for (TextCell& c : text.cells) c = TextCell{32, 7};
}
void reset_text_for_mode(TextState& text, ScreenState&, bool) {
    text.row = 1;
    text.column = 1;
}
void clear_text(TextState& text, ScreenState&) {
    text.row = text.window_top;
    text.column = 1;
}
void locate_text(TextState&, const ScreenState&, std::optional<int>, std::optional<int>, std::optional<int>,
                 std::optional<int>, std::optional<int>) {}
void output_char(TextState&, ScreenState&, uint8_t) {}
void output_line_end(TextState&, ScreenState&) {}
void fit_check(TextState&, ScreenState&, int) {}
void scroll_text_window(TextState&, ScreenState&) {}
void draw_glyph(TextState&, ScreenState&, int, int, uint8_t) {}
void print_text(TextState&, ScreenState&, std::string_view, PrintEnding) {}
std::string_view cp437_to_utf8(uint8_t) { return " "; }
