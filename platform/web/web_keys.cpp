#include "platform/web/web_keys.h"

#include <string>

#include "platform/key_stroke.h"

namespace {

// The keys the PC has apart from the characters, by KeyboardEvent.code.
struct NamedCode {
    std::string_view code;
    KeyName name;
    PcKey pc = PcKey::F1;  // KeyName::Pc: which
};
constexpr NamedCode named_codes[] = {
    {"Home", KeyName::Pc, PcKey::Home},
    {"ArrowUp", KeyName::Pc, PcKey::Up},
    {"PageUp", KeyName::Pc, PcKey::PgUp},
    {"ArrowLeft", KeyName::Pc, PcKey::Left},
    {"ArrowRight", KeyName::Pc, PcKey::Right},
    {"End", KeyName::Pc, PcKey::End},
    {"ArrowDown", KeyName::Pc, PcKey::Down},
    {"PageDown", KeyName::Pc, PcKey::PgDn},
    {"Insert", KeyName::Pc, PcKey::Ins},
    {"Delete", KeyName::Pc, PcKey::Del},
    {"F1", KeyName::Pc, PcKey::F1},
    {"F2", KeyName::Pc, PcKey::F2},
    {"F3", KeyName::Pc, PcKey::F3},
    {"F4", KeyName::Pc, PcKey::F4},
    {"F5", KeyName::Pc, PcKey::F5},
    {"F6", KeyName::Pc, PcKey::F6},
    {"F7", KeyName::Pc, PcKey::F7},
    {"F8", KeyName::Pc, PcKey::F8},
    {"F9", KeyName::Pc, PcKey::F9},
    {"F10", KeyName::Pc, PcKey::F10},
    {"F11", KeyName::Pc, PcKey::F11},
    {"F12", KeyName::Pc, PcKey::F12},
    {"Numpad0", KeyName::Kp0},
    {"Numpad1", KeyName::Kp1},
    {"Numpad2", KeyName::Kp2},
    {"Numpad3", KeyName::Kp3},
    {"Numpad4", KeyName::Kp4},
    {"Numpad5", KeyName::Kp5},
    {"Numpad6", KeyName::Kp6},
    {"Numpad7", KeyName::Kp7},
    {"Numpad8", KeyName::Kp8},
    {"Numpad9", KeyName::Kp9},
    {"NumpadDecimal", KeyName::KpPeriod},
    {"NumpadDivide", KeyName::KpDivide},
    {"NumpadMultiply", KeyName::KpMultiply},
    {"NumpadSubtract", KeyName::KpMinus},
    {"NumpadAdd", KeyName::KpPlus},
    {"NumpadEnter", KeyName::KpEnter},
    {"Enter", KeyName::Return},
    {"Escape", KeyName::Escape},
    {"Backspace", KeyName::Backspace},
    {"Tab", KeyName::Tab},
    {"Space", KeyName::Space},
    {"PrintScreen", KeyName::PrintScreen},
    {"Pause", KeyName::Pause},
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

// .key with Shift held is the shifted character, where a KeyStroke wants the key's own: the
// letters, and for Ctrl the shifted forms of the US keys that have control codes.
uint32_t unshifted(uint32_t cp, bool ctrl_alone) {
    if (cp >= 'A' && cp <= 'Z') return cp - 'A' + 'a';
    if (ctrl_alone && cp == '@') return '2';
    if (ctrl_alone && cp == '^') return '6';
    if (ctrl_alone && cp == '_') return '-';
    return cp;
}

KeyStroke key_stroke(std::string_view key, std::string_view code, unsigned mod) {
    KeyStroke k;
    if (mod & WebShift) k.mods |= mod_shift;
    if (mod & WebCtrl) k.mods |= mod_ctrl;
    if (mod & WebAlt) k.mods |= mod_alt | mod_left_alt;
    k.us_character = us_key(code);
    for (const NamedCode& n : named_codes) {
        if (n.code != code) continue;
        k.name = n.name;
        k.pc = n.pc;
        // The browser says by .key whether a keypad digit typed itself (Num Lock, and Shift
        // against it); the PC's rule reads that from Num Lock against Shift.
        if (n.name >= KeyName::Kp0 && n.name <= KeyName::KpPeriod) {
            const uint32_t own = n.name == KeyName::KpPeriod ? '.' : '0' + (uint8_t(n.name) - uint8_t(KeyName::Kp0));
            if ((single_code_point(key) == own) != bool(mod & WebShift)) k.mods |= mod_num_lock;
        }
        return k;
    }
    const uint32_t cp = single_code_point(key);
    if (cp >= 32 && cp != 127) {  // else a key's name: Shift, the locks, keys the PC does not have
        k.name = KeyName::Character;
        k.character = unshifted(cp, (mod & WebCtrl) && !(mod & WebAlt));
    }
    return k;
}

// The browser's own keys, which a user of a page expects to keep: reload (F5, Ctrl+R), full
// screen (F11), the developer tools (F12, Ctrl+Shift+I, J, C), and Tab, which moves the
// focus (to the buttons, out of an embedding page's frame).
bool browser_key(std::string_view code, unsigned mod) {
    if (code == "F5" || code == "F11" || code == "F12" || code == "Tab") return true;
    const bool ctrl = (mod & WebCtrl) && !(mod & WebAlt);
    if (ctrl && code == "KeyR") return true;
    return ctrl && (mod & WebShift) && (code == "KeyI" || code == "KeyJ" || code == "KeyC");
}

}  // namespace

WebKeyResult translate_web_key(std::string_view key, std::string_view code, unsigned mod) {
    if ((mod & WebMeta) || browser_key(code, mod)) return WebKeyResult{};
    // AltGr's characters are text, whatever Ctrl and Alt say.
    if (mod & WebAltGraph) mod &= ~unsigned(WebCtrl | WebAlt);
    const KeyDownResult r = translate_key_down(key_stroke(key, code, mod));
    WebKeyResult out;
    if (r.action == KeyAction::ToggleFullscreen) out.action = WebKeyAction::ToggleFullscreen;
    KeyEvent typed;
    if (!r.owns_text && translate_text(std::string(key).c_str(), &typed, 1) == 1) {
        out.deliver = true;
        out.key = typed;
    } else if (r.deliver) {
        out.deliver = true;
        out.key = r.key;
    }
    return out;
}
