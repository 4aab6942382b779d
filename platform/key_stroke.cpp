#include "platform/key_stroke.h"

#include "core/cp437.h"

namespace {

constexpr uint8_t grey_key = 224;  // the enhanced keyboard's separate cursor block

KeyDownResult deliver(uint8_t character, uint8_t scan) {
    KeyDownResult r;
    r.deliver = true;
    r.key = KeyEvent{character, scan};
    return r;
}
KeyDownResult nothing() { return KeyDownResult{}; }
KeyDownResult text_decides() {
    KeyDownResult r;
    r.owns_text = false;
    return r;
}
KeyDownResult kept_key(KeyAction action) {
    KeyDownResult r;
    r.action = action;
    return r;
}

PcShift shift_state(uint16_t mod) {
    if (mod & mod_alt) return PcShift::Alt;
    if (mod & mod_ctrl) return PcShift::Ctrl;
    if (mod & mod_shift) return PcShift::Shift;
    return PcShift::None;
}

// The keypad's digit keys: the character, the scan code, and the cursor key without Num Lock.
struct KeypadKey {
    KeyName name;
    char character;
    uint8_t scan;
    uint8_t ctrl_scan;
};
constexpr KeypadKey keypad_keys[] = {
    {KeyName::Kp7, '7', 71, 119}, {KeyName::Kp8, '8', 72, 141},      {KeyName::Kp9, '9', 73, 132},  // 7 8 9
    {KeyName::Kp4, '4', 75, 115}, {KeyName::Kp5, '5', 76, 143},      {KeyName::Kp6, '6', 77, 116},  // 4 5 6
    {KeyName::Kp1, '1', 79, 117}, {KeyName::Kp2, '2', 80, 145},      {KeyName::Kp3, '3', 81, 118},  // 1 2 3
    {KeyName::Kp0, '0', 82, 146}, {KeyName::KpPeriod, '.', 83, 147},                                // 0 .
};

// The keypad's operators: the character and scan code, and the Ctrl and Alt forms.
struct KeypadOperator {
    KeyName name;
    char character;
    uint8_t scan, ctrl_scan, alt_scan;
};
constexpr KeypadOperator keypad_operators[] = {
    {KeyName::KpDivide, '/', 53, 149, 164},
    {KeyName::KpMultiply, '*', 55, 150, 55},
    {KeyName::KpMinus, '-', 74, 142, 74},
    {KeyName::KpPlus, '+', 78, 144, 78},
};

// The character a Ctrl or Alt combination means: the key's own when it is plain ASCII, else
// the US keyboard's at its place, so that they still work on layouts whose keys give other
// characters.
KeyDownResult alt_character_key(const KeyStroke& k) {
    uint8_t scan = k.character < 128 ? pc_alt_scan_code(char(k.character)) : 0;
    if (scan == 0) scan = pc_alt_scan_code(k.us_character);
    if (scan == 0) return nothing();
    return deliver(0, scan);
}

KeyDownResult ctrl_character_key(const KeyStroke& k) {
    char c = k.character < 128 ? char(k.character) : 0;
    const bool known = (c >= 'a' && c <= 'z') || c == '2' || c == '6' || c == '-' || c == '[' || c == '\\' || c == ']';
    if (!known) c = k.us_character;
    if (c >= 'a' && c <= 'z') return deliver(uint8_t(c - 'a' + 1), pc_alt_scan_code(c));
    switch (c) {
    case '2': return deliver(0, 3);  // Ctrl+@: NUL
    case '6': return deliver(30, 7);
    case '-': return deliver(31, 12);
    case '[': return deliver(27, 26);
    case '\\': return deliver(28, 43);
    case ']': return deliver(29, 27);
    default: return nothing();
    }
}

uint32_t next_code_point(const unsigned char*& p) {
    uint32_t cp = *p++;
    if (cp < 0x80) return cp;
    int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (more == 0) return 0xFFFD;
    cp &= 0x3F >> more;
    for (; more > 0; --more) {
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}

}  // namespace

KeyDownResult translate_key_down(const KeyStroke& k) {
    const uint16_t mod = k.mods;
    const PcShift shift = shift_state(mod);
    const bool alt = mod & mod_alt, ctrl = mod & mod_ctrl, shifted = mod & mod_shift;
    if (k.name == KeyName::Pc) {
        const bool function = uint8_t(k.pc) >= uint8_t(PcKey::F1);
        return deliver(function || alt ? 0 : grey_key, pc_scan_code(k.pc, shift));
    }
    for (const KeypadKey& p : keypad_keys) {
        if (p.name != k.name) continue;
        if (alt) return nothing();  // Alt with keypad digits types a code on the PC; not here
        if (ctrl) return deliver(0, p.ctrl_scan);
        // Shift turns the keypad's digits into cursor keys and back, as on the PC.
        if (bool(mod & mod_num_lock) != shifted) return deliver(uint8_t(p.character), p.scan);
        return deliver(0, p.scan);
    }
    for (const KeypadOperator& p : keypad_operators) {
        if (p.name != k.name) continue;
        if (alt) return deliver(0, p.alt_scan);
        if (ctrl) return deliver(0, p.ctrl_scan);
        return deliver(uint8_t(p.character), p.scan);
    }
    switch (k.name) {
    case KeyName::Return:
    case KeyName::KpEnter:
        if (alt) return kept_key(KeyAction::ToggleFullscreen);
        if (ctrl) return deliver(10, 28);
        return deliver(13, 28);
    case KeyName::Escape: return alt ? deliver(0, 1) : deliver(27, 1);
    case KeyName::Backspace: return alt ? deliver(0, 14) : ctrl ? deliver(127, 14) : deliver(8, 14);
    case KeyName::Tab:
        if (alt) return deliver(0, 165);
        if (ctrl) return deliver(0, 148);
        if (shifted) return deliver(0, 15);
        return deliver(9, 15);
    case KeyName::Space:
        if (alt) return deliver(0, 57);
        if (ctrl) return deliver(32, 57);
        return text_decides();
    case KeyName::PrintScreen:
        if (ctrl) return deliver(0, 114);
        return kept_key(KeyAction::SaveScreenshot);
    case KeyName::Pause:
        if (ctrl) return deliver(0, 0);  // Ctrl+Break
        return nothing();
    case KeyName::Character:
        if (mod & mod_left_alt) return alt_character_key(k);
        if (ctrl) return ctrl_character_key(k);
        return text_decides();
    default: return nothing();
    }
}

size_t translate_text(const char* utf8, KeyEvent* out, size_t capacity) {
    size_t k = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p && k < capacity) {
        uint32_t cp = next_code_point(p);
        if (cp < 32 || cp == 127) continue;
        int code = unicode_to_cp437(cp);
        if (code < 0) continue;
        out[k++] = KeyEvent{uint8_t(code), 0};
    }
    return k;
}
