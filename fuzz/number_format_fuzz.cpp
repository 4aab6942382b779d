// Number formatting: any single (NaN and infinities too) through the decimal conversion,
// the free format, a picture field given directly, and an arbitrary picture string printed
// at any cursor position on either screen.
//
// Input: flags (bit 0: graphics screen, bits 1-2: the ending of print_number), row, column,
// the value (4 bytes), a field (positions before the point, point flag, decimals), a digit
// count for round_digits, then the picture string.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/number_format.h"
#include "text/text_output.h"

namespace {

// The digits to_decimal_digits must give, from the C library's exact expansion: 16
// significant digits, half up at the 17th, trailing zeros removed.
DecimalDigits expected_digits(float value) {
    DecimalDigits d;
    if (value == 0.0f) return d;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.130e", double(std::fabs(value)));  // exact for any single
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    int power = std::atoi(p + 1);  // value = d.ddd... * 10^power
    std::string kept = digits.substr(0, 16);
    if (digits[16] >= '5') {
        int j = 15;
        while (j >= 0 && kept[size_t(j)] == '9') kept[size_t(j--)] = '0';
        if (j >= 0) {
            ++kept[size_t(j)];
        } else {
            kept = "1000000000000000";
            ++power;
        }
    }
    d.sign = std::signbit(value) ? '-' : ' ';
    d.exponent = power - 15;
    while (kept.size() > 1 && kept.back() == '0') {
        kept.pop_back();
        ++d.exponent;
    }
    d.count = uint8_t(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) d.digits[i] = kept[i];
    return d;
}

bool same_digits(const DecimalDigits& a, const DecimalDigits& b) {
    return a.sign == b.sign && a.count == b.count && a.exponent == b.exponent &&
           std::string(a.digits, a.count) == std::string(b.digits, b.count);
}

// A picture field worked out on its own, in fixed point: the 16 digits scaled to units of the
// last decimal place and rounded half up there, then split at the point. Empty when the
// number is too wide even for the "%" form with all its digits (the exponent form).
std::string expected_field(const PictureField& field, float value) {
    const DecimalDigits d = expected_digits(value);
    const std::string digits(d.digits, d.count);
    const int shift = d.exponent + field.decimals;  // value = digits * 10^shift units
    std::string units;
    if (shift >= 0) {
        units = digits + std::string(size_t(shift), '0');
    } else {
        const int keep = int(digits.size()) + shift;
        if (keep > 0) units = digits.substr(0, size_t(keep));
        const bool up = keep >= 0 && digits[size_t(keep)] >= '5';
        if (up) {  // add one unit, carrying
            int j = int(units.size()) - 1;
            while (j >= 0 && units[size_t(j)] == '9') units[size_t(j--)] = '0';
            if (j >= 0)
                ++units[size_t(j)];
            else
                units.insert(units.begin(), '1');
        }
    }
    while (units.size() > 1 && units[0] == '0') units.erase(units.begin());
    if (units.empty()) units = "0";
    if (units.size() < size_t(field.decimals) + 1) units.insert(0, size_t(field.decimals) + 1 - units.size(), '0');
    std::string whole = units.substr(0, units.size() - field.decimals);
    const std::string fraction = units.substr(units.size() - field.decimals);
    if (whole == "0") whole.clear();
    const bool negative = d.sign == '-';
    const int need = int(whole.size()) + (negative ? 1 : 0);
    const int over = need - field.before_point;
    if (over > 4) return "";
    std::string out;
    if (over > 0) {
        out = "%";
    } else {
        int fill = -over;
        if (whole.empty() && fill >= 1) {
            whole = "0";
            --fill;
        }
        out.assign(size_t(fill), ' ');
    }
    if (negative) out += '-';
    out += whole;
    if (field.has_point) out += "." + fraction;
    return out;
}

void check_well_formed(const DecimalDigits& d) {
    FUZZ_CHECK(d.count >= 1 && d.count <= 16);
    FUZZ_CHECK(d.sign == ' ' || d.sign == '-');
    for (int i = 0; i < d.count; ++i) FUZZ_CHECK(d.digits[i] >= '0' && d.digits[i] <= '9');
    FUZZ_CHECK(d.count == 1 || d.digits[d.count - 1] != '0');
    FUZZ_CHECK(d.digits[0] != '0' || (d.count == 1 && d.exponent == 0));
}

// The free format read back is the value to 7 significant digits.
void check_free_format(const std::string& t, float value) {
    FUZZ_CHECK(t.size() >= 2 && t.size() <= 13);
    FUZZ_CHECK(t[0] == ' ' || t[0] == '-');
    FUZZ_CHECK((t[0] == '-') == (value < 0));
    char* end = nullptr;
    const double back = std::strtod(t.c_str(), &end);
    FUZZ_CHECK(end == t.c_str() + t.size());
    const double v = double(value);
    FUZZ_CHECK(std::fabs(back - v) <= 5.0000001e-7 * std::fabs(v));
}

void check_cursor(const TextState& t) {
    FUZZ_CHECK(t.row >= 1 && t.row <= t.last_row);
    FUZZ_CHECK(t.column >= 1 && t.column <= t.width + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const uint8_t flags = in.u8();
    const uint8_t row = in.u8();
    const uint8_t column = in.u8();
    const float value = in.f32();
    // A field as a picture makes it: decimals only after a point, and at least one "#".
    PictureField field;
    field.before_point = in.u8();
    field.has_point = (in.u8() & 1) != 0;
    field.decimals = in.u8();
    if (!field.has_point) field.decimals = 0;
    if (field.before_point == 0 && field.decimals == 0) field.before_point = 1;
    const int keep = int(int8_t(in.u8()));
    const std::string picture = in.bytes(64);

    auto screen = std::make_unique<ScreenState>();
    auto text = std::make_unique<TextState>();
    init_screen(*screen);
    init_text(*text);
    clear_screen(*screen, *text);
    if (flags & 1) set_screen_mode(*screen, *text, 12);
    // Any cursor the text layer can hold, the pending wrap (column 81) included.
    text->row = uint8_t(1 + row % text->last_row);
    text->column = uint8_t(1 + column % (text->width + 1));
    const PrintEnding endings[] = {PrintEnding::Stay, PrintEnding::LineEnd, PrintEnding::NextZone, PrintEnding::Stay};
    const PrintEnding ending = endings[(flags >> 1) & 3];

    const bool finite = std::isfinite(value);
    try {
        const DecimalDigits d = to_decimal_digits(value);
        FUZZ_CHECK(finite);
        check_well_formed(d);
        FUZZ_CHECK(same_digits(d, expected_digits(value)));
        const DecimalDigits r = round_digits(d, keep);
        check_well_formed(r);
        FUZZ_CHECK(r.count <= (keep > 0 ? keep : 1));
    } catch (const ServiceFailure& f) {
        FUZZ_CHECK(!finite);
        check_failure(f);
    }

    try {
        check_free_format(number_to_text(value), value);
        FUZZ_CHECK(finite);
    } catch (const ServiceFailure& f) {
        FUZZ_CHECK(!finite);
        check_failure(f);
    }

    try {
        const std::string t = format_field(field, value);
        FUZZ_CHECK(finite);
        FUZZ_CHECK(field.before_point + field.decimals + (field.has_point ? 1 : 0) < 25);
        // A field that fits is exactly as wide as the picture; one that does not is marked.
        if (t.empty() || t[0] != '%')
            FUZZ_CHECK(t.size() == size_t(field.before_point + field.decimals + (field.has_point ? 1 : 0)));
        const std::string expected = expected_field(field, value);
        if (expected.empty()) {
            FUZZ_CHECK(!t.empty() && t[0] == '%');
        } else if (t != expected) {
            std::fprintf(stderr, "field %d.%d%s of %.9g: got '%s', expected '%s'\n", field.before_point, field.decimals,
                         field.has_point ? " with point" : "", double(value), t.c_str(), expected.c_str());
            fuzz_abort("a picture field other than its digits give");
        }
    } catch (const ServiceFailure& f) {
        check_failure(f);
    }

    try {
        print_number(*text, *screen, value, ending);
        FUZZ_CHECK(finite);
    } catch (const ServiceFailure& f) {
        FUZZ_CHECK(!finite);
        check_failure(f);
    }
    check_cursor(*text);

    try {
        print_formatted(*text, *screen, picture, value);
    } catch (const ServiceFailure& f) {
        check_failure(f);
    }
    check_cursor(*text);

    try {
        print_formatted(*text, *screen, picture, std::string_view("text"));
        fuzz_abort("a text value in a numeric field was accepted");
    } catch (const ServiceFailure& f) {
        FUZZ_CHECK(f.code == IllegalFunctionCall || f.code == TypeMismatch);
        check_failure(f);
    }
    check_cursor(*text);
    check_pixels(*screen);
    return 0;
}
