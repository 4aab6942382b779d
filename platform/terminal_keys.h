#pragma once
// The terminal's escape sequences decoded into PC character and scan codes (the PC's
// keyboard codes are platform/pc_keyboard.h).
#include <cstddef>
#include <cstdint>

#include "core/platform.h"
#include "platform/pc_keyboard.h"

// Where the decoder is in a control string: a DCS, OSC, APC, PM or SOS the terminal sends
// (its answers to the view's questions come as these), read to its end and dropped whole,
// however it is split over reads, so that no byte of an answer becomes a key.
enum class ControlString : uint8_t { None, Body, Escape };

// Bytes read from a terminal, turned into key events.
struct KeyDecoder {
    // An escape sequence not yet whole: long enough for the longest answer a terminal gives
    // (xterm's device attributes are 36 bytes), so that none is cut and read as keys.
    uint8_t pending[128];
    size_t count = 0;
    ControlString string = ControlString::None;
    bool string_ends_at_bel = false;  // an OSC, which BEL may end as well as ST
    bool string_eight_bit = false;    // begun with a C1 byte, which the C1 ST (0x9C) may end
    unsigned strings_opened = 0;      // counts the control strings begun, for the reader's time-out
};

// Feed bytes read from the terminal; `more_may_follow` is false when the read found no
// further bytes (a lone Esc then stands for itself). Decoded keys go to `out` (up to
// `capacity`); returns how many.
size_t decode_terminal_keys(KeyDecoder& decoder, const uint8_t* bytes, size_t n, bool more_may_follow, KeyEvent* out,
                            size_t capacity);
// Give up a control string whose end never came (the reader's time-out, counted from the
// string's start: an answer comes whole within moments, while other answers arriving behind
// one left open would otherwise keep it open for good): what follows is read as keys again.
// The string's bytes so far stay dropped.
void abandon_control_string(KeyDecoder& decoder);
