#pragma once
// The text layer of both screens: the text cursor and window, character output as opaque
// 8x16 cells on the graphics screen or as character/attribute cells on the text screen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;
struct Platform;

enum class PrintEnding { Stay, LineEnd, NextZone };

struct TextCell {
    uint8_t code;
    uint8_t attribute;
    bool operator==(const TextCell&) const = default;
};

struct TextState {
    uint8_t row = 1;
    uint8_t column = 1;
    uint8_t width = 80;
    uint8_t window_top = 1;
    uint8_t window_bottom = 24;
    uint8_t last_row = 25;
    uint8_t text_colour = 15;
    uint8_t text_attribute = 7;
    uint8_t blank_attribute = 7;
    bool cursor_visible = false;
    uint8_t cursor_first_line = 0;
    uint8_t cursor_last_line = 0;
    TextCell cells[25 * 80] = {};  // the 80x25 text screen of mode 0
    // What the text screen printed since it was last passed on to the console: UTF-8 text,
    // with a clear of the console before the byte at each offset in `console_clears`. The
    // text layer does no I/O; the machine passes this on (pass_console_output).
    std::string console_text;
    std::vector<size_t> console_clears;
    bool operator==(const TextState&) const = default;
};

// A fresh text screen, blank in attribute 7.
void init_text(TextState& text);

// Resets made by set_screen_mode: window and colour fields for the new mode; when the
// display mode changed, the cursor goes home and the bottom row is blanked.
void reset_text_for_mode(TextState& text, ScreenState& screen, bool mode_changed);
// The text part of clear_screen: on the text screen blank the window and the bottom row;
// on both screens the cursor goes to (window_top, 1).
void clear_text(TextState& text, ScreenState& screen);

void locate_text(TextState& text, const ScreenState& screen, std::optional<int> row, std::optional<int> column,
                 std::optional<int> visible = std::nullopt, std::optional<int> first = std::nullopt,
                 std::optional<int> last = std::nullopt);
void output_char(TextState& text, ScreenState& screen, uint8_t code);
void output_line_end(TextState& text, ScreenState& screen);
void fit_check(TextState& text, ScreenState& screen, int length);
void scroll_text_window(TextState& text, ScreenState& screen);
void draw_glyph(TextState& text, ScreenState& screen, int row, int column, uint8_t code);
void print_text(TextState& text, ScreenState& screen, std::string_view bytes, PrintEnding ending);
// What follows a printed item (print_text, print_number).
void print_ending(TextState& text, ScreenState& screen, PrintEnding ending);

// Hands what the text screen printed to `console`, clears and text in their order, and
// forgets it.
void pass_console_output(TextState& text, const Platform& console);
