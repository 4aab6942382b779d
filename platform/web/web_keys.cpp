#include "platform/web/web_keys.h"

#include "core/cp437.h"
#include "platform/terminal_keys.h"

namespace {

constexpr uint8_t grey_key = 224;  // the enhanced keyboard's separate cursor block

WebKeyResult deliver(uint8_t character, uint8_t scan) {
    WebKeyResult r;
    r.deliver = true;
    r.key = KeyEvent{character, scan};
    return r;
}
WebKeyResult nothing() { return WebKeyResult{}; }

PcShift shift_state(unsigned mod) {
    if (mod & WebAlt) return PcShift::Alt;
    if (mod & WebCtrl) return PcShift::Ctrl;
    if (mod & WebShift) return PcShift::Shift;
    return PcShift::None;
}

// The keys the PC gives scan codes of their own for, by KeyboardEvent.code.
struct NamedKey {
    std::string_view code;
    PcKey key;
};
constexpr NamedKey named_keys[] = {
    {"Home", PcKey::Home},
    {"ArrowUp", PcKey::Up},
    {"PageUp", PcKey::PgUp},
    {"ArrowLeft", PcKey::Left},
    {"ArrowRight", PcKey::Right},
    {"End", PcKey::End},
    {"ArrowDown", PcKey::Down},
    {"PageDown", PcKey::PgDn},
    {"Insert", PcKey::Ins},
    {"Delete", PcKey::Del},
    {"F1", PcKey::F1},
    {"F2", PcKey::F2},
    {"F3", PcKey::F3},
    {"F4", PcKey::F4},
    {"F5", PcKey::F5},
    {"F6", PcKey::F6},
    {"F7", PcKey::F7},
    {"F8", PcKey::F8},
    {"F9", PcKey::F9},
    {"F10", PcKey::F10},
    {"F11", PcKey::F11},
    {"F12", PcKey::F12},
};

// The keypad's digit keys: the character, the scan code, and the Ctrl form. Without Num Lock
// (or with Shift) the browser names them as cursor keys in .key, and the PC gives the scan
// code alone.
struct KeypadKey {
    std::string_view code;
    char character;
    uint8_t scan;
    uint8_t ctrl_scan;
};
constexpr KeypadKey keypad_keys[] = {
    {"Numpad7", '7', 71, 119}, {"Numpad8", '8', 72, 141}, {"Numpad9", '9', 73, 132},       {"Numpad4", '4', 75, 115},
    {"Numpad5", '5', 76, 143}, {"Numpad6", '6', 77, 116}, {"Numpad1", '1', 79, 117},       {"Numpad2", '2', 80, 145},
    {"Numpad3", '3', 81, 118}, {"Numpad0", '0', 82, 146}, {"NumpadDecimal", '.', 83, 147},
};

// The keypad's operators: the character and scan code, and the Ctrl and Alt forms.
struct KeypadOperator {
    std::string_view code;
    char character;
    uint8_t scan, ctrl_scan, alt_scan;
};
constexpr KeypadOperator keypad_operators[] = {
    {"NumpadDivide", '/', 53, 149, 164},
    {"NumpadMultiply", '*', 55, 150, 55},
    {"NumpadSubtract", '-', 74, 142, 74},
    {"NumpadAdd", '+', 78, 144, 78},
};

// The character of the key at this position on a US keyboard, 0 if none: Ctrl and Alt
// combinations still work on layouts whose keys give other characters.
char us_key(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return char(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return code[5];
    struct Punctuation {
        std::string_view code;
        char character;
    };
    static constexpr Punctuation punctuation[] = {
        {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
        {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},      {"Backquote", '`'},
        {"Comma", ','},      {"Period", '.'},    {"Slash", '/'},
    };
    for (const Punctuation& p : punctuation)
        if (p.code == code) return p.character;
    return 0;
}

// The one code point of `key`, or 0 when it is a key's name (or empty, or broken).
uint32_t single_code_point(std::string_view key) {
    if (key.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    uint32_t cp = p[0];
    size_t length = cp < 0x80 ? 1 : cp >= 0xF0 ? 4 : cp >= 0xE0 ? 3 : cp >= 0xC0 ? 2 : 0;
    if (length == 0 || key.size() != length) return 0;
    if (length > 1) cp &= 0x3F >> (length - 1);
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp;
}

WebKeyResult alt_character_key(uint32_t cp, std::string_view code) {
    uint8_t scan = cp < 128 ? pc_alt_scan_code(char(cp)) : 0;
    if (scan == 0) scan = pc_alt_scan_code(us_key(code));
    if (scan == 0) return nothing();
    return deliver(0, scan);
}

WebKeyResult ctrl_character_key(uint32_t cp, std::string_view code) {
    char c = cp < 128 ? char(cp) : 0;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const bool known = (c >= 'a' && c <= 'z') || c == '2' || c == '6' || c == '-' || c == '[' || c == '\\' ||
                       c == ']' || c == '@' || c == '^' || c == '_';
    if (!known) c = us_key(code);
    if (c >= 'a' && c <= 'z') return deliver(uint8_t(c - 'a' + 1), pc_alt_scan_code(c));
    switch (c) {
    case '2':
    case '@': return deliver(0, 3);  // Ctrl+@: NUL
    case '6':
    case '^': return deliver(30, 7);
    case '-':
    case '_': return deliver(31, 12);
    case '[': return deliver(27, 26);
    case '\\': return deliver(28, 43);
    case ']': return deliver(29, 27);
    default: return nothing();
    }
}

}  // namespace

WebKeyResult translate_web_key(std::string_view key, std::string_view code, unsigned mod) {
    if (mod & WebMeta) return nothing();
    const bool altgr = mod & WebAltGraph;
    if (altgr) mod &= ~unsigned(WebCtrl | WebAlt);
    const PcShift shift = shift_state(mod);
    const bool alt = mod & WebAlt, ctrl = mod & WebCtrl, shifted = mod & WebShift;

    for (const NamedKey& k : named_keys) {
        if (k.code != code) continue;
        const uint8_t scan = pc_scan_code(k.key, shift);
        if (k.key >= PcKey::F1) return deliver(0, scan);
        return deliver(alt ? 0 : grey_key, scan);
    }
    for (const KeypadKey& k : keypad_keys) {
        if (k.code != code) continue;
        if (alt) return nothing();  // Alt with keypad digits types a code on the PC; not here
        if (ctrl) return deliver(0, k.ctrl_scan);
        if (single_code_point(key) == uint32_t(k.character)) return deliver(uint8_t(k.character), k.scan);
        return deliver(0, k.scan);
    }
    for (const KeypadOperator& k : keypad_operators) {
        if (k.code != code) continue;
        if (alt) return deliver(0, k.alt_scan);
        if (ctrl) return deliver(0, k.ctrl_scan);
        return deliver(uint8_t(k.character), k.scan);
    }
    if (code == "Enter" || code == "NumpadEnter") {
        if (alt) {
            WebKeyResult r;
            r.action = WebKeyAction::ToggleFullscreen;
            return r;
        }
        return ctrl ? deliver(10, 28) : deliver(13, 28);
    }
    if (code == "Escape") return alt ? deliver(0, 1) : deliver(27, 1);
    if (code == "Backspace") return alt ? deliver(0, 14) : ctrl ? deliver(127, 14) : deliver(8, 14);
    if (code == "Tab") {
        if (alt) return deliver(0, 165);
        if (ctrl) return deliver(0, 148);
        if (shifted) return deliver(0, 15);
        return deliver(9, 15);
    }
    if (code == "Space" && (alt || ctrl)) return alt ? deliver(0, 57) : deliver(32, 57);
    if (code == "Pause" && ctrl) return deliver(0, 0);  // Ctrl+Break
    if (code == "PrintScreen") return ctrl ? deliver(0, 114) : nothing();

    const uint32_t cp = single_code_point(key);
    if (cp < 32 || cp == 127) return nothing();  // a key's name: Shift, the locks, keys the PC does not have
    if (alt) return alt_character_key(cp, code);
    if (ctrl) return ctrl_character_key(cp, code);
    const int character = unicode_to_cp437(cp);
    if (character < 0) return nothing();
    return deliver(uint8_t(character), 0);
}
