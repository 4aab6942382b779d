#include "text/number_format.h"

DecimalDigits to_decimal_digits(float) { return DecimalDigits{}; }
DecimalDigits round_digits(DecimalDigits d, int) { return d; }
std::string format_field(const PictureField&, float) { return std::string(); }
std::string number_to_text(float) { return std::string(); }
void print_number(TextState&, ScreenState&, float, PrintEnding) {}
void print_formatted(TextState&, ScreenState&, std::string_view, float) {}
void print_formatted(TextState&, ScreenState&, std::string_view, std::string_view) {}
