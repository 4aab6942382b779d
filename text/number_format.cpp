/*
 * Turns singles into decimal text with exact integer arithmetic, so rounding happens only on
 * decimal digits. to_decimal_digits yields up to 16 significant digits and a power of ten,
 * round_digits shortens them, and free_format and format_field lay them out as a plain number or
 * to a picture of # signs. The printing functions build the whole string before sending it through
 * output_char, so a value or picture that fails prints nothing.
 */
#include "text/number_format.h"

#include <cmath>
#include <cstring>

#include "core/failure.h"

namespace {

// An exact non-negative integer in base 10^9, least significant limb first. A single's
// magnitude times a power of ten fits: at most 24 + 149 * log2(5) bits, about 105 digits.
constexpr uint32_t limb_base = 1000000000u;
// Fourteen limbs hold 126 digits. multiply_small appends limbs without a bounds check, so this
// must stay above the widest product.
constexpr int max_limbs = 14;

struct BigDecimal {
    uint32_t limb[max_limbs];
    int count;
};

// A limb is below 10^9 and the factor below 2^32, so product and carry fit in 64 bits. A factor
// above 10^9, such as 5^13, can leave a carry of two limbs, hence the second loop.
void multiply_small(BigDecimal& n, uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < n.count; ++i) {
        const uint64_t v = uint64_t(n.limb[i]) * factor + carry;
        n.limb[i] = uint32_t(v % limb_base);
        carry = v / limb_base;
    }
    while (carry) {
        n.limb[n.count++] = uint32_t(carry % limb_base);
        carry /= limb_base;
    }
}

// chunk_factor must equal base^chunk and fit in 32 bits; the rest is a smaller power and then fits
// too. 5^30 in chunks of 13 is 5^13 twice, then 5^4 = 625.
void multiply_by_power(BigDecimal& n, uint32_t base, int power, int chunk, uint32_t chunk_factor) {
    while (power >= chunk) {
        multiply_small(n, chunk_factor);
        power -= chunk;
    }
    uint32_t rest = 1;
    while (power-- > 0) rest *= base;
    if (rest != 1) multiply_small(n, rest);
}

int decimal_length(uint32_t v) {
    int len = 1;
    while (v >= 10) {
        v /= 10;
        ++len;
    }
    return len;
}

// Writes the decimal digits of v, exactly `width` of them (leading zeros kept), at out.
void write_limb(char* out, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + v % 10);
        v /= 10;
    }
}

void strip_trailing_zeros(DecimalDigits& d) {
    while (d.count > 1 && d.digits[d.count - 1] == '0') {
        --d.count;
        ++d.exponent;
    }
}

bool is_zero(const DecimalDigits& d) { return d.digits[0] == '0'; }

void append_two_or_three_digits(std::string& out, int v) {
    if (v >= 100) out.push_back(char('0' + v / 100));
    out.push_back(char('0' + v / 10 % 10));
    out.push_back(char('0' + v % 10));
}

// Exponent form of 7-digit rounded digits: d.ddddddE+xx; the sign only when negative
// unless `blank_sign` asks for the blank of a positive value too.
void append_exponent_form(std::string& out, const DecimalDigits& d, bool blank_sign) {
    if (d.sign == '-' || blank_sign) out.push_back(d.sign);
    out.push_back(d.digits[0]);
    if (d.count > 1) {
        out.push_back('.');
        out.append(d.digits + 1, size_t(d.count - 1));
    }
    out.push_back('E');
    const int power = d.exponent + d.count - 1;
    out.push_back(power < 0 ? '-' : '+');
    append_two_or_three_digits(out, power < 0 ? -power : power);
}

std::string free_format(float value) {
    const DecimalDigits d = round_digits(to_decimal_digits(value), 7);
    const int n = d.count;
    const int e = d.exponent;
    std::string out;
    // n + e counts the places before the point. 10000000 has n = 1 and e = 7, so eight places, and
    // prints as 1E+07; 0.01 has e = -2, so whole is -1 and one zero follows the point: .01.
    if (e > 7 || e < -7 || n + e > 7) {
        append_exponent_form(out, d, true);
        return out;
    }
    out.push_back(d.sign);
    const int whole = n + e;
    if (whole > 0) {
        for (int j = 0; j < whole; ++j) out.push_back(j < n ? d.digits[j] : '0');
        if (whole < n) {
            out.push_back('.');
            out.append(d.digits + whole, size_t(n - whole));
        }
    } else {
        out.push_back('.');
        out.append(size_t(-whole), '0');
        out.append(d.digits, size_t(n));
    }
    return out;
}

struct ParsedPicture {
    size_t field_start;
    size_t field_end;  // one past the field
    PictureField field;
};

// The field starts at the first #, or at a point with a # right after it. A second point ends it,
// and the characters around the field are literal text.
ParsedPicture parse_picture(std::string_view picture) {
    if (picture.empty()) fail(IllegalFunctionCall);
    size_t start = 0;
    while (start < picture.size()) {
        if (picture[start] == '#') break;
        if (picture[start] == '.' && start + 1 < picture.size() && picture[start + 1] == '#') break;
        ++start;
    }
    if (start == picture.size()) fail(IllegalFunctionCall);
    ParsedPicture p{start, start, PictureField{}};
    int before = 0;
    int decimals = 0;
    bool point = false;
    size_t i = start;
    for (; i < picture.size(); ++i) {
        if (picture[i] == '#') {
            ++(point ? decimals : before);
        } else if (picture[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        // The limit of 24 characters also keeps both counts within uint8_t.
        if (before + decimals + (point ? 1 : 0) >= 25) fail(IllegalFunctionCall);
    }
    p.field_end = i;
    p.field = PictureField{uint8_t(before), point, uint8_t(decimals)};
    return p;
}

}  // namespace

// Writes the value as an integer N over a power of ten, keeps 16 digits and lets the seventeenth
// round them half up. 0.5 is 1 * 2^-1, so N = 5 and places = 1, which gives the digit 5 with
// exponent -1.
DecimalDigits to_decimal_digits(float value) {
    if (!std::isfinite(value)) fail(Overflow);
    DecimalDigits d;
    // Negative zero compares equal too, and returns with a blank sign.
    if (value == 0.0f) return d;
    d.sign = std::signbit(value) ? '-' : ' ';

    // magnitude = mantissa * 2^power, exactly.
    // Not std::bit_cast: the page's compiler library (emscripten 3.1.6) has none.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits &= 0x7FFFFFFFu;
    const int biased = int(bits >> 23);
    uint32_t mantissa = bits & 0x7FFFFFu;
    int power;
    // A subnormal has no implied top bit and shares one fixed exponent.
    if (biased == 0) {
        power = -149;
    } else {
        mantissa |= 0x800000u;
        power = biased - 150;
    }
    while ((mantissa & 1) == 0) {  // not zero: the value is not
        mantissa >>= 1;
        ++power;
    }

    // N * 10^-places is the magnitude, N an integer.
    BigDecimal n{};
    n.limb[0] = mantissa % limb_base;
    n.limb[1] = mantissa / limb_base;
    n.count = n.limb[1] ? 2 : 1;
    int places = 0;
    if (power > 0) {
        multiply_by_power(n, 2, power, 29, 1u << 29);
    } else if (power < 0) {
        // 2^-places equals 5^places / 10^places, so multiplying by fives leaves only the point to
        // move.
        places = -power;
        multiply_by_power(n, 5, places, 13, 1220703125u);
    }

    // The leading 17 digits of N (zero-padded) and its length.
    char lead[27];
    const uint32_t top = n.limb[n.count - 1];
    const int top_len = decimal_length(top);
    const int length = top_len + 9 * (n.count - 1);
    std::memset(lead, '0', sizeof lead);
    write_limb(lead, top, top_len);
    int filled = top_len;
    // Limbs are written whole, so up to 16 + 9 = 25 characters of lead are used.
    for (int i = n.count - 2; i >= 0 && filled < 17; --i, filled += 9) write_limb(lead + filled, n.limb[i], 9);

    std::memcpy(d.digits, lead, 16);
    d.count = 16;
    int p = length - places;  // magnitude = 0.lead... * 10^p
    if (lead[16] >= '5') {
        int j = 15;
        while (j >= 0 && d.digits[j] == '9') d.digits[j--] = '0';
        if (j >= 0) {
            ++d.digits[j];
        } else {
            // All sixteen digits were nines, so the fraction became 1, which is 0.1 with p one
            // higher.
            d.digits[0] = '1';
            ++p;
        }
    }
    d.exponent = p - 16;
    strip_trailing_zeros(d);
    return d;
}

DecimalDigits round_digits(DecimalDigits d, int k) {
    if (k < 0) k = 0;
    if (k >= d.count) {
        strip_trailing_zeros(d);
        return d;
    }
    const bool up = d.digits[k] >= '5';
    d.exponent += d.count - k;
    d.count = uint8_t(k);
    if (up) {
        // A nine that takes the carry would turn into a trailing zero, so it is dropped at once:
        // 1299 rounded up becomes 13 with the exponent two higher.
        while (d.count > 0 && d.digits[d.count - 1] == '9') {
            --d.count;
            ++d.exponent;
        }
        if (d.count == 0) {
            d.digits[0] = '1';
            d.count = 1;
        } else {
            ++d.digits[d.count - 1];
        }
    } else if (d.count == 0) {
        d.digits[0] = '0';
        d.count = 1;
        d.exponent = 0;
    }
    strip_trailing_zeros(d);
    return d;
}

std::string format_field(const PictureField& field, float value) {
    if (field.before_point + field.decimals + (field.has_point ? 1 : 0) >= 25) fail(IllegalFunctionCall);
    DecimalDigits d = to_decimal_digits(value);
    const bool negative = d.sign == '-';
    // k is the number of significant digits down to the last decimal place: 12.345 with two
    // decimals keeps four. Below zero, the first digit lies past the last place, so the decimals
    // print as zeros without rounding.
    const int k = d.count + d.exponent + field.decimals;
    if (k >= 0) d = round_digits(d, k);
    // Zero is stored as one digit, which would otherwise count as a place before the point.
    const int i = is_zero(d) ? 0 : d.count + d.exponent;
    const int need = (i > 0 ? i : 0) + (negative ? 1 : 0);
    const int over = need - field.before_point;

    std::string out;
    // Up to four places too many still print in full: 12345 in ## gives %12345. 1234567 is five
    // over and gives %1.234567E+06, made afresh from the value because d is already rounded to the
    // field's decimals.
    if (over > 4) {
        out.push_back('%');
        append_exponent_form(out, round_digits(to_decimal_digits(value), 7), false);
        return out;
    }
    int fill = 0;
    bool lead_zero = false;
    if (over > 0) {
        out.push_back('%');
    } else {
        fill = field.before_point - need;
        if (i <= 0 && fill >= 1) {
            lead_zero = true;
            --fill;
        }
        out.append(size_t(fill), ' ');
    }
    if (negative) out.push_back('-');
    for (int j = 0; j < i; ++j) out.push_back(j < d.count ? d.digits[j] : '0');
    if (lead_zero) out.push_back('0');
    if (field.has_point) {
        out.push_back('.');
        // Decimal place p holds digit i + p of the significant digits, or a zero.
        for (int p = 0; p < field.decimals; ++p) {
            const int j = i + p;
            out.push_back(j >= 0 && j < d.count ? d.digits[j] : '0');
        }
    }
    return out;
}

std::string number_to_text(float value) { return free_format(value); }

void print_number(TextState& text, ScreenState& screen, float value, PrintEnding ending) {
    std::string item = free_format(value);
    item.push_back(' ');
    fit_check(text, screen, int(item.size()));
    for (char c : item) output_char(text, screen, uint8_t(c));
    print_ending(text, screen, ending);
}

void print_formatted(TextState& text, ScreenState& screen, std::string_view picture, float value) {
    const ParsedPicture p = parse_picture(picture);
    const std::string field = format_field(p.field, value);
    for (size_t i = 0; i < p.field_start; ++i) output_char(text, screen, uint8_t(picture[i]));
    for (char c : field) output_char(text, screen, uint8_t(c));
    for (size_t i = p.field_end; i < picture.size(); ++i) output_char(text, screen, uint8_t(picture[i]));
}

// The picture is parsed first so that a bad one reports IllegalFunctionCall ahead of TypeMismatch.
void print_formatted(TextState&, ScreenState&, std::string_view picture, std::string_view) {
    parse_picture(picture);
    fail(TypeMismatch);
}
