#pragma once
// The VGA 8x16 character set of the 256 code page 437 characters: 16 bytes per glyph,
// top row first, most significant bit leftmost. Built into the program from the console font.
extern const unsigned char font_8x16[256][16];
