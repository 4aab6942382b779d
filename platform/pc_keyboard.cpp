#include "platform/pc_keyboard.h"

#include <cstddef>

namespace {

// Per key: plain (Shift gives the same), Ctrl, Alt. Ctrl and Alt with the cursor block are
// the enhanced keyboard's codes; the key poll passes on only some of them.
struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};
constexpr ScanCodes pc_scan_codes[] = {
    {71, 71, 119, 151},   {72, 72, 141, 152},   {73, 73, 132, 153}, {75, 75, 115, 155}, {77, 77, 116, 157},
    {79, 79, 117, 159},   {80, 80, 145, 160},   {81, 81, 118, 161}, {82, 82, 146, 162}, {83, 83, 147, 163},
    {59, 84, 94, 104},    {60, 85, 95, 105},    {61, 86, 96, 106},  {62, 87, 97, 107},  {63, 88, 98, 108},
    {64, 89, 99, 109},    {65, 90, 100, 110},   {66, 91, 101, 111}, {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140},
};

// The letters' scan codes, a..z, as on the PC's keyboard.
constexpr uint8_t letter_scan_codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

uint8_t pc_scan_code(PcKey key, PcShift shift) {
    const ScanCodes& s = pc_scan_codes[size_t(key)];
    switch (shift) {
    case PcShift::Shift: return s.shift;
    case PcShift::Ctrl: return s.ctrl;
    case PcShift::Alt: return s.alt;
    default: return s.plain;
    }
}

uint8_t pc_alt_scan_code(char key) {
    if (key >= 'a' && key <= 'z') return letter_scan_codes[key - 'a'];
    if (key >= 'A' && key <= 'Z') return letter_scan_codes[key - 'A'];
    if (key >= '1' && key <= '9') return uint8_t(120 + (key - '1'));
    switch (key) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    // Punctuation: PC codes the key poll discards.
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    default: return 0;
    }
}
