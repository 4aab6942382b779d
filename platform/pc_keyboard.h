#pragma once
// The PC keyboard's codes, which every keyboard of the program turns its presses into: the
// terminal's decoder, the windows' and the page's (platform/key_stroke.h). A unit of its own,
// so that the page, which has no terminal, links no terminal decoder to have them.
#include <cstdint>

enum class PcKey : uint8_t {
    Home,
    Up,
    PgUp,
    Left,
    Right,
    End,
    Down,
    PgDn,
    Ins,
    Del,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12
};
enum class PcShift : uint8_t { None, Shift, Ctrl, Alt };
// The scan code the PC delivers (with character code 0) for the key under the shift state.
uint8_t pc_scan_code(PcKey key, PcShift shift);
// Alt with a letter or with a key of the digit row ('0'..'9', '-', '='): its scan code, 0 if none.
uint8_t pc_alt_scan_code(char key);
