#pragma once
// Code page 437, the PC's character set, and Unicode: the text screen prints through it and
// the keyboards type through it.
#include <cstddef>
#include <cstdint>

// The Unicode character of a code; code 0 shows as a blank, codes 1..31 and 127 as the
// PC's symbols.
char32_t cp437_to_unicode(uint8_t code);
// The code of a Unicode character: below 128 the character itself, from 128 on the code
// page's 128..255; -1 when it has none.
int unicode_to_cp437(uint32_t code_point);
// `code_point` as UTF-8 into out (room for 4); returns the length.
size_t encode_utf8(char32_t code_point, char out[4]);
