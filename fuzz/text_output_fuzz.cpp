// Text output on both screens: any sequence of locate_text (every argument present or
// absent, any value), print_text of any bytes with any ending, single characters, clears
// and screen switches.
//
// Input: the starting screen (bit 0: graphics), then operations until the input ends, each
// an operation byte followed by its arguments:
//   0 locate_text: a presence mask (bits 0-4 for row, column, visible, first, last), then
//     4 bytes for each argument present;
//   1 print_text: the ending, a length byte, the bytes;
//   2 output_char: the code;
//   3 clear_screen;
//   4 set_screen_mode: presence, then 4 bytes;
//   5 a long print_text: the ending, a repeat count and a byte.
#include <memory>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/text_output.h"

namespace {

void check_cursor(const TextState& t, const ScreenState& s) {
    FUZZ_CHECK(t.last_row == (s.mode == 12 ? 30 : 25));
    FUZZ_CHECK(t.window_top == 1 && t.window_bottom == t.last_row - 1);
    FUZZ_CHECK(t.row >= 1 && t.row <= t.last_row);
    FUZZ_CHECK(t.column >= 1 && t.column <= t.width + 1);
}

PrintEnding ending_from(uint8_t b) {
    switch (b % 3) {
    case 0: return PrintEnding::Stay;
    case 1: return PrintEnding::LineEnd;
    default: return PrintEnding::NextZone;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    auto screen = std::make_unique<ScreenState>();
    auto text = std::make_unique<TextState>();
    init_screen(*screen);
    init_text(*text);
    clear_screen(*screen, *text);
    if (in.u8() & 1) set_screen_mode(*screen, *text, 12);

    for (int op = 0; op < 512 && !in.empty(); ++op) {
        switch (in.u8() % 6) {
        case 0: {
            const uint8_t present = in.u8();
            std::optional<int> a[5];
            for (int i = 0; i < 5; ++i)
                if (present & (1 << i)) a[i] = in.i32();
            const uint8_t row = text->row, column = text->column;
            try {
                locate_text(*text, *screen, a[0], a[1], a[2], a[3], a[4]);
                if (a[0]) FUZZ_CHECK(text->row == *a[0]);
                if (a[1]) FUZZ_CHECK(text->column == *a[1]);
            } catch (const ServiceFailure& f) {
                FUZZ_CHECK(f.code == IllegalFunctionCall);
                check_failure(f);
                FUZZ_CHECK(text->row == row && text->column == column);
            }
            break;
        }
        case 1: {
            const PrintEnding ending = ending_from(in.u8());
            print_text(*text, *screen, in.bytes(in.u8()), ending);
            break;
        }
        case 2: output_char(*text, *screen, in.u8()); break;
        case 3: clear_screen(*screen, *text); break;
        case 4: {
            const bool present = in.u8() & 1;
            const int32_t mode = in.i32();
            const uint8_t before = screen->mode;
            try {
                set_screen_mode(*screen, *text, present ? std::optional<int>(mode) : std::nullopt);
                FUZZ_CHECK(present && (mode == 0 || mode == 12));
            } catch (const ServiceFailure& f) {
                FUZZ_CHECK(f.code == IllegalFunctionCall);
                check_failure(f);
                FUZZ_CHECK(screen->mode == before);
            }
            break;
        }
        default: {
            const PrintEnding ending = ending_from(in.u8());
            const size_t count = size_t(in.u8()) * 64;
            print_text(*text, *screen, std::string(count, char(in.u8())), ending);
            break;
        }
        }
        check_cursor(*text, *screen);
    }
    check_pixels(*screen);
    return 0;
}
