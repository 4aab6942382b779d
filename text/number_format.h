#pragma once
// Decimal formatting of single-precision numbers: the free format and picture fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_output.h"

struct DecimalDigits {
    char sign = ' ';          // ' ' or '-'
    char digits[17] = {'0'};  // most significant first, count of them in `count`
    uint8_t count = 1;
    int exponent = 0;  // magnitude = digits * 10^exponent
};

struct PictureField {
    uint8_t before_point = 0;
    bool has_point = false;
    uint8_t decimals = 0;
};

DecimalDigits to_decimal_digits(float value);
DecimalDigits round_digits(DecimalDigits d, int k);
std::string format_field(const PictureField& field, float value);

std::string number_to_text(float value);
void print_number(TextState& text, ScreenState& screen, float value, PrintEnding ending);
void print_formatted(TextState& text, ScreenState& screen, std::string_view picture, float value);
// A text value given for the picture's numeric field.
void print_formatted(TextState& text, ScreenState& screen, std::string_view picture, std::string_view text_value);
