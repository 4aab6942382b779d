/*
 * Runs a text of drawing commands against the screen state. run takes a letter from the current
 * text, helpers parse its numbers or variable reference, and each move ends in finish_move, which
 * draws and then updates the cursor. X pushes a variable's text as a new level, and the end of
 * that text pops back to the one that named it. Scale, angle, cursor and fractions live in
 * ScreenState and carry over to the next call, while the B and N flags last no longer than one
 * run. Nothing here undoes earlier commands when a later one fails.
 */
#include "gfx/turtle.h"

#include <array>
#include <cmath>

#include "core/failure.h"
#include "gfx/lines.h"
#include "gfx/region_fill.h"

namespace {

// The handle is the new slot's index. The table keeps the bare pointer, so the variable must
// outlive each run that refers to it.
uint16_t add_slot(VariableTable& table, VariableType type, void* value) {
    table.slots.push_back(VariableSlot{type, value});
    return uint16_t(table.slots.size() - 1);
}

struct TextReader {
    std::string_view text;
    size_t pos = 0;
};

// One call's state. Nested X texts are kept as an explicit stack of readers rather than by
// recursion, so a deep or self-referring text can never reach the machine stack.
struct TurtleRun {
    ScreenState& screen;
    FillSpans& spans;
    const VariableTable& variables;
    std::array<TextReader, turtle_max_nesting + 1> levels{};
    // Index of the text being read; level 0 is the caller's commands.
    int depth = 0;
    // These two flags are set by B and N and cleared by the next move, so other commands may stand
    // between.
    bool blank_move = false;
    bool no_update = false;
};

constexpr int end_of_text = -1;

// The character where a command letter, sign or digit is expected: blanks skipped, and the
// upper half of the table folded down so that lower-case letters act as commands.
int peek_char(TextReader& t) {
    while (t.pos < t.text.size() && t.text[t.pos] == ' ') ++t.pos;
    if (t.pos >= t.text.size()) return end_of_text;
    const int c = static_cast<unsigned char>(t.text[t.pos]);
    return c >= 0x60 ? c - 0x20 : c;
}

int next_char(TextReader& t) {
    const int c = peek_char(t);
    if (c != end_of_text) ++t.pos;
    return c;
}

bool is_letter(int c) { return c >= 'A' && c <= 'Z'; }

struct Reference {
    VariableType code;  // as the text has it: any byte
    uint16_t handle;
};

// The three bytes right after "X" or "=", taken as they stand (no blank skipping, no folding).
Reference take_reference(TextReader& t) {
    if (t.text.size() - t.pos < 3) fail(IllegalFunctionCall);
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(t.text[t.pos + i]); };
    // Low byte first: the bytes 3, 5, 1 give Text and handle 5 + 256 = 261.
    const Reference ref{VariableType(byte(0)), uint16_t(byte(1) | byte(2) << 8)};
    t.pos += 3;
    if (uint8_t(ref.code) >= 9) fail(IllegalFunctionCall);
    return ref;
}

const VariableSlot& find_variable(const VariableTable& variables, Reference ref) {
    // Bounds come first, as the slot is read next; the type check after it is what makes the
    // callers' pointer casts valid.
    if (ref.handle >= variables.slots.size() || variables.slots[ref.handle].value == nullptr) fail(IllegalFunctionCall);
    const VariableSlot& slot = variables.slots[ref.handle];
    if (slot.type != ref.code) fail(TypeMismatch);
    return slot;
}

int16_t round_to_int16(double v) {
    const double r = std::nearbyint(v);  // ties to even in the default rounding mode
    // Written as a negated range so that NaN fails too. 32767.5 rounds to 32768 and overflows.
    if (!(r >= -32768.0 && r <= 32767.0)) fail(Overflow);
    return int16_t(r);
}

int16_t variable_number(const TurtleRun& r, TextReader& t) {
    const Reference ref = take_reference(t);
    // Checked before the lookup, so a Text code is a type mismatch even when its handle is bad.
    if (ref.code != VariableType::Integer && ref.code != VariableType::Single && ref.code != VariableType::Double)
        fail(TypeMismatch);
    const VariableSlot& slot = find_variable(r.variables, ref);
    switch (slot.type) {
    case VariableType::Integer: return *static_cast<const int16_t*>(slot.value);
    case VariableType::Single: return round_to_int16(double(*static_cast<const float*>(slot.value)));
    default: return round_to_int16(*static_cast<const double*>(slot.value));
    }
}

// Signs, then an "=" reference or up to five digits in 16 bits; a ";" after it is consumed.
int16_t read_number(const TurtleRun& r, TextReader& t) {
    bool negative = false;
    for (int c = peek_char(t); c == '+' || c == '-'; c = peek_char(t)) {
        ++t.pos;
        if (c == '-') negative = !negative;
        if (peek_char(t) == end_of_text) fail(IllegalFunctionCall);
    }
    uint16_t value = 0;
    if (peek_char(t) == '=') {
        ++t.pos;
        value = uint16_t(variable_number(r, t));
    } else {
        int digits = 0;
        for (int c = peek_char(t); c >= '0' && c <= '9'; c = peek_char(t)) {
            ++t.pos;
            if (++digits > 5) fail(IllegalFunctionCall);
            // Wraps at 16 bits: 40000 comes out as -25536.
            value = uint16_t(value * 10 + (c - '0'));
        }
        // A five-digit number must be the last thing in its text, blanks aside.
        if (digits == 5 && peek_char(t) != end_of_text) fail(IllegalFunctionCall);
    }
    if (peek_char(t) == ';') ++t.pos;
    // The sign is applied modulo 65536: 32768 negated is 32768 again, which reads as -32768.
    return int16_t(negative ? uint16_t(-value) : value);
}

// The number after a command letter; absent (false, n = 1) when the text ends or a letter follows.
bool number_after_letter(const TurtleRun& r, TextReader& t, int16_t& n) {
    const int c = peek_char(t);
    if (c == end_of_text || is_letter(c)) {
        n = 1;
        return false;
    }
    n = read_number(r, t);
    return true;
}

int16_t required_number(const TurtleRun& r, TextReader& t) {
    int16_t n;
    if (!number_after_letter(r, t, n)) fail(IllegalFunctionCall);
    return n;
}

void expect_comma(TextReader& t) {
    if (peek_char(t) != ',') fail(IllegalFunctionCall);
    ++t.pos;
}

void finish_move(TurtleRun& r, DevicePoint target, uint8_t fraction_x, uint8_t fraction_y) {
    ScreenState& s = r.screen;
    if (!r.blank_move) draw_segment(s, target, s.graphics_cursor);
    // With N the fractions stay too, so the next move starts from the same sub-pixel place.
    if (!r.no_update) {
        s.graphics_cursor = target;
        s.turtle_fraction_x = fraction_x;
        s.turtle_fraction_y = fraction_y;
    }
    r.blank_move = false;
    r.no_update = false;
}

// A rotated component in 1/256 pixel: the whole part (rounded down) plus the carry out of
// adding the 1/256 part to the running fraction.
int16_t rotated_component(double v, uint8_t& fraction) {
    // For 2.75, n = 704: whole 2 and rest 192; with fraction 128 the sum 320 carries, giving 3 and
    // leaving 64. For -0.25, n = -64: whole -1 and rest 192, and the carry brings the result back
    // to 0.
    const auto n = static_cast<long long>(std::nearbyint(v * 256.0));
    long long whole = n >> 8;
    const unsigned sum = fraction + unsigned(n & 0xFF);
    if (sum > 0xFF) ++whole;
    fraction = uint8_t(sum);
    return int16_t(whole);
}

void move_by(TurtleRun& r, int16_t dx, int16_t dy) {
    ScreenState& s = r.screen;
    // Scale counts quarters, with 0 leaving the move alone: 6 turns 3 into 18 / 4 = 4, cut towards
    // zero, and -3 into -4. Rotation then works on the scaled lengths.
    if (s.turtle_scale != 0) {
        dx = int16_t(dx * s.turtle_scale / 4);
        dy = int16_t(dy * s.turtle_scale / 4);
    }
    uint8_t fraction_x = s.turtle_fraction_x;
    uint8_t fraction_y = s.turtle_fraction_y;
    const TurtleAngle& a = s.turtle_angle;
    // A 0 stores a cosine of 1 and so does come through here; whole moves then have no 1/256 part,
    // and the fractions stay put.
    if (a.cos_theta != 0.0f || a.neg_sin_times_aspect != 0.0f || a.sin_div_aspect != 0.0f) {
        const double x = dx * double(a.cos_theta) + dy * double(a.sin_div_aspect);
        const double y = dy * double(a.cos_theta) + dx * double(a.neg_sin_times_aspect);
        dx = rotated_component(x, fraction_x);
        dy = rotated_component(y, fraction_y);
    }
    const DevicePoint target{int16_t(s.graphics_cursor.x + dx), int16_t(s.graphics_cursor.y + dy)};
    finish_move(r, target, fraction_x, fraction_y);
}

void move_in_direction(TurtleRun& r, int letter, int16_t n) {
    const auto m = int16_t(-n);
    switch (letter) {
    case 'U': move_by(r, 0, m); break;
    case 'D': move_by(r, 0, n); break;
    case 'L': move_by(r, m, 0); break;
    case 'R': move_by(r, n, 0); break;
    case 'E': move_by(r, n, m); break;
    case 'F': move_by(r, n, n); break;
    case 'G': move_by(r, m, n); break;
    default: move_by(r, m, m); break;  // H
    }
}

// degrees 0..360. Quarter turns are exact so that A and TA 90 move whole pixels.
void set_angle(ScreenState& s, int degrees) {
    double c, sn;
    switch (degrees % 360) {
    case 0: c = 1, sn = 0; break;
    case 90: c = 0, sn = 1; break;
    case 180: c = -1, sn = 0; break;
    case 270: c = 0, sn = -1; break;
    default: {
        const double rad = degrees * (3.14159265358979323846 / 180.0);
        c = std::cos(rad);
        sn = std::sin(rad);
    }
    }
    const double aspect = double(s.aspect);
    // With aspect 1, TA 90 stores 0, -1, 1: R10 then gives x = 0, y = -10, so positive angles turn
    // counterclockwise on screen.
    s.turtle_angle = TurtleAngle{float(c), float(-sn * aspect), float(sn / aspect)};
}

void move_command(TurtleRun& r, TextReader& t) {
    // The sign must be seen before read_number consumes it. The first number alone decides:
    // "M+5,3" is relative, "M5,-3" absolute.
    const int first = peek_char(t);
    const bool relative = first == '+' || first == '-';
    const int16_t x = required_number(r, t);
    expect_comma(t);
    const int16_t y = required_number(r, t);
    if (relative) {
        move_by(r, x, y);
    } else {
        // An absolute move skips scale and rotation and restarts the fractions at half a pixel,
        // 128 of 256.
        finish_move(r, DevicePoint{x, y}, 128, 128);
    }
}

void paint_command(TurtleRun& r, TextReader& t) {
    const int16_t colour = required_number(r, t);
    expect_comma(t);
    const int16_t border = required_number(r, t);
    ScreenState& s = r.screen;
    const DevicePoint p = s.graphics_cursor;
    const ClipWindow& w = s.clip_window;
    // Both numbers are read by now, so a cursor outside the window skips the fill but not the
    // syntax check.
    if (p.x >= w.x_min && p.x <= w.x_max && p.y >= w.y_min && p.y <= w.y_max)
        fill_region(s, r.spans, float(p.x), float(p.y), colour, border);
}

void reference_command(TurtleRun& r, TextReader& t) {
    const Reference ref = take_reference(t);
    if (ref.code != VariableType::Text) fail(TypeMismatch);
    const VariableSlot& slot = find_variable(r.variables, ref);
    // levels has one entry more than the limit, so depth 64 is the last valid index. A text that
    // keeps naming itself ends here.
    if (r.depth == turtle_max_nesting) fail(OutOfStackSpace);
    ++r.depth;
    // The calling reader already stands past its three bytes, and run resumes it there once this
    // level ends.
    r.levels[size_t(r.depth)] = TextReader{*static_cast<const std::string*>(slot.value), 0};
}

void run(TurtleRun& r) {
    ScreenState& s = r.screen;
    for (;;) {
        TextReader& t = r.levels[size_t(r.depth)];
        const int c = next_char(t);
        if (c == end_of_text) {
            if (r.depth == 0) return;
            --r.depth;
            continue;
        }
        switch (c) {
        case 'U':
        case 'D':
        case 'L':
        case 'R':
        case 'E':
        case 'F':
        case 'G':
        case 'H': {
            int16_t n;
            number_after_letter(r, t, n);
            move_in_direction(r, c, n);
            break;
        }
        case 'M': move_command(r, t); break;
        case 'C': set_drawing_colour(s, required_number(r, t)); break;
        case 'S': {
            const int16_t n = required_number(r, t);
            if (n < 1 || n > 255) fail(IllegalFunctionCall);
            s.turtle_scale = uint8_t(n);
            break;
        }
        case 'A': {
            // The low byte alone counts: 257 acts as 1, while -1 becomes 255 and fails.
            const int k = required_number(r, t) & 0xFF;
            if (k > 3) fail(IllegalFunctionCall);
            set_angle(s, 90 * k);
            break;
        }
        case 'T': {
            if (next_char(t) != 'A') fail(IllegalFunctionCall);
            const int16_t n = required_number(r, t);
            if (n < -360 || n > 360) fail(IllegalFunctionCall);
            set_angle(s, n < 0 ? n + 360 : n);
            break;
        }
        case 'B': r.blank_move = true; break;
        case 'N': r.no_update = true; break;
        case 'X': reference_command(r, t); break;
        case 'P': paint_command(r, t); break;
        default: fail(IllegalFunctionCall);
        }
    }
}

}  // namespace

// Each overload pairs the pointer type with its code, on which the later casts from void* depend.
uint16_t add_variable(VariableTable& t, int16_t* v) { return add_slot(t, VariableType::Integer, v); }
uint16_t add_variable(VariableTable& t, std::string* v) { return add_slot(t, VariableType::Text, v); }
uint16_t add_variable(VariableTable& t, float* v) { return add_slot(t, VariableType::Single, v); }
uint16_t add_variable(VariableTable& t, double* v) { return add_slot(t, VariableType::Double, v); }

std::string variable_reference(uint16_t handle, VariableType type) {
    // The layout take_reference reads. Zero bytes are kept, as the string is built from a list of
    // three chars.
    return std::string{char(type), char(handle & 0xFF), char(handle >> 8)};
}

void run_turtle_commands(ScreenState& screen, FillSpans& spans, const VariableTable& variables,
                         std::string_view commands) {
    require_graphics_mode(screen);
    TurtleRun r{screen, spans, variables};
    r.levels[0] = TextReader{commands, 0};
    run(r);
}
