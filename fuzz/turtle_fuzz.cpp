// The turtle-command interpreter: arbitrary command texts with references to variables of
// every type (and to handles that name nothing), nested X, from any cursor, scale, angle
// and sub-pixel fractions.
//
// Input: cursor x, y (2 bytes each), scale, fractions x and y, drawing colour, flags
// (bit 0: set an angle with TA, bit 1: set one with A, bit 2: stay on the text screen),
// the angle (2 bytes), the integer variable (2), the single (4), the double (8), then three
// text variables (a length byte, then its bytes) and the rest as the command text.
//
// Variable handles: 0 text A, 1 integer, 2 single, 3 double, 4 text B, 5 a slot without a
// value, 6 text C; any other handle names nothing.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gfx/turtle.h"
#include "text/text_output.h"

namespace {

constexpr size_t max_variable_text = 48;
constexpr size_t max_command_text = 512;

// Work a text can cause, counted over its X references as if every one were followed:
// bytes read, and a fill (P) at the price of many moves. An over-estimate, so that a
// reference tree that would paint the screen a million times is skipped rather than timed
// out. Fills and moves themselves are bounded by the screen.
struct WorkEstimate {
    const VariableTable& table;
    long budget;

    bool spend(long amount) {
        budget -= amount;
        return budget >= 0;
    }

    bool walk(const std::string& text, int depth) {
        if (!spend(long(text.size()))) return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 'P' || c == 'p') {
                if (!spend(400)) return false;
            } else if ((c == 'X' || c == 'x') && i + 3 < text.size()) {
                const unsigned code = static_cast<unsigned char>(text[i + 1]);
                const unsigned handle =
                    static_cast<unsigned char>(text[i + 2]) | unsigned(static_cast<unsigned char>(text[i + 3])) << 8;
                if (code != unsigned(VariableType::Text) || handle >= table.slots.size()) continue;
                const VariableSlot& slot = table.slots[handle];
                if (slot.type != VariableType::Text || slot.value == nullptr) continue;
                if (depth >= turtle_max_nesting) continue;  // the interpreter stops there
                if (!walk(*static_cast<const std::string*>(slot.value), depth + 1)) return false;
            }
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    FuzzScreen fresh = fresh_fuzz_screen(false);
    auto& screen = fresh.screen;
    auto& text = fresh.text;
    FillSpans spans;

    const int16_t cursor_x = in.i16();
    const int16_t cursor_y = in.i16();
    const uint8_t scale = in.u8();
    const uint8_t fraction_x = in.u8();
    const uint8_t fraction_y = in.u8();
    const uint8_t colour = in.u8();
    const uint8_t flags = in.u8();
    const int16_t angle = in.i16();

    int16_t integer_value = in.i16();
    float single_value = in.f32();
    double double_value = in.f64();
    std::string text_a = in.bytes(in.u8() % (max_variable_text + 1));
    std::string text_b = in.bytes(in.u8() % (max_variable_text + 1));
    std::string text_c = in.bytes(in.u8() % (max_variable_text + 1));
    const std::string commands = in.bytes(max_command_text);

    VariableTable variables;
    add_variable(variables, &text_a);
    add_variable(variables, &integer_value);
    add_variable(variables, &single_value);
    add_variable(variables, &double_value);
    add_variable(variables, &text_b);
    variables.slots.push_back(VariableSlot{VariableType::Text, nullptr});
    add_variable(variables, &text_c);

    WorkEstimate estimate{variables, 40000};
    if (!estimate.walk(commands, 0)) return -1;  // not worth keeping in the corpus

    if (!(flags & 4)) set_screen_mode(*screen, *text, 12);
    if (screen->mode == 12) {
        try {
            if (flags & 1) run_turtle_commands(*screen, spans, variables, "TA" + std::to_string(angle % 361));
            if (flags & 2) run_turtle_commands(*screen, spans, variables, "A" + std::to_string(angle & 3));
        } catch (const ServiceFailure&) {
            fuzz_abort("a valid angle was refused");
        }
        screen->turtle_scale = scale;
        screen->turtle_fraction_x = fraction_x;
        screen->turtle_fraction_y = fraction_y;
        screen->graphics_cursor = DevicePoint{cursor_x, cursor_y};
        set_drawing_colour(*screen, colour);
    }

    try {
        run_turtle_commands(*screen, spans, variables, commands);
    } catch (const ServiceFailure& f) {
        check_failure(f, true, true);
    }
    FUZZ_CHECK(screen->line_style == 0xFFFF);
    FUZZ_CHECK(screen->drawing_colour <= screen->max_colour);
    check_pixels(*screen);
    return 0;
}
