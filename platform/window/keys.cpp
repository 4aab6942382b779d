#include "platform/window/keys.h"

#include "core/cp437.h"
#include "platform/terminal_keys.h"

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
KeyDownResult window_key(WindowKeyAction action) {
    KeyDownResult r;
    r.action = action;
    return r;
}

PcShift shift_state(uint16_t mod) {
    if (mod & KMOD_ALT) return PcShift::Alt;
    if (mod & KMOD_CTRL) return PcShift::Ctrl;
    if (mod & KMOD_SHIFT) return PcShift::Shift;
    return PcShift::None;
}

bool function_key(SDL_Keycode sym, PcKey& key) {
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        key = PcKey(uint8_t(PcKey::F1) + (sym - SDLK_F1));
        return true;
    }
    return false;
}

bool cursor_key(SDL_Keycode sym, PcKey& key) {
    switch (sym) {
    case SDLK_HOME: key = PcKey::Home; return true;
    case SDLK_UP: key = PcKey::Up; return true;
    case SDLK_PAGEUP: key = PcKey::PgUp; return true;
    case SDLK_LEFT: key = PcKey::Left; return true;
    case SDLK_RIGHT: key = PcKey::Right; return true;
    case SDLK_END: key = PcKey::End; return true;
    case SDLK_DOWN: key = PcKey::Down; return true;
    case SDLK_PAGEDOWN: key = PcKey::PgDn; return true;
    case SDLK_INSERT: key = PcKey::Ins; return true;
    case SDLK_DELETE: key = PcKey::Del; return true;
    default: return false;
    }
}

// The keypad's digit keys: the character, the scan code, and the cursor key without Num Lock.
struct KeypadKey {
    SDL_Keycode sym;
    char character;
    uint8_t scan;
    uint8_t ctrl_scan;
};
constexpr KeypadKey keypad_keys[] = {
    {SDLK_KP_7, '7', 71, 119}, {SDLK_KP_8, '8', 72, 141},      {SDLK_KP_9, '9', 73, 132},  // 7 8 9
    {SDLK_KP_4, '4', 75, 115}, {SDLK_KP_5, '5', 76, 143},      {SDLK_KP_6, '6', 77, 116},  // 4 5 6
    {SDLK_KP_1, '1', 79, 117}, {SDLK_KP_2, '2', 80, 145},      {SDLK_KP_3, '3', 81, 118},  // 1 2 3
    {SDLK_KP_0, '0', 82, 146}, {SDLK_KP_PERIOD, '.', 83, 147},                             // 0 .
};

// The keypad's operators: the character and scan code, and the Ctrl and Alt forms.
struct KeypadOperator {
    SDL_Keycode sym;
    char character;
    uint8_t scan, ctrl_scan, alt_scan;
};
constexpr KeypadOperator keypad_operators[] = {
    {SDLK_KP_DIVIDE, '/', 53, 149, 164},
    {SDLK_KP_MULTIPLY, '*', 55, 150, 55},
    {SDLK_KP_MINUS, '-', 74, 142, 74},
    {SDLK_KP_PLUS, '+', 78, 144, 78},
};

// The character of the key at this position on a US keyboard, 0 if none: Ctrl and Alt
// combinations still work on layouts whose keys give other characters.
char us_key(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return char('a' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return char('1' + (sc - SDL_SCANCODE_1));
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH: return '/';
    default: return 0;
    }
}

KeyDownResult alt_character_key(SDL_Keycode sym, SDL_Scancode sc) {
    uint8_t scan = sym < 128 ? pc_alt_scan_code(char(sym)) : 0;
    if (scan == 0) scan = pc_alt_scan_code(us_key(sc));
    if (scan == 0) return nothing();
    return deliver(0, scan);
}

KeyDownResult ctrl_character_key(SDL_Keycode sym, SDL_Scancode sc) {
    char c = sym < 128 ? char(sym) : 0;
    const bool known = (c >= 'a' && c <= 'z') || c == '2' || c == '6' || c == '-' || c == '[' || c == '\\' || c == ']';
    if (!known) c = us_key(sc);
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

KeyDownResult translate_key_down(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
    const PcShift shift = shift_state(mod);
    const bool alt = mod & KMOD_ALT, ctrl = mod & KMOD_CTRL, shifted = mod & KMOD_SHIFT;
    PcKey key;
    if (function_key(sym, key)) return deliver(0, pc_scan_code(key, shift));
    if (cursor_key(sym, key)) return deliver(alt ? 0 : grey_key, pc_scan_code(key, shift));
    for (const KeypadKey& k : keypad_keys) {
        if (k.sym != sym) continue;
        if (alt) return nothing();  // Alt with keypad digits types a code on the PC; not here
        if (ctrl) return deliver(0, k.ctrl_scan);
        // Shift turns the keypad's digits into cursor keys and back, as on the PC.
        if (bool(mod & KMOD_NUM) != shifted) return deliver(uint8_t(k.character), k.scan);
        return deliver(0, k.scan);
    }
    for (const KeypadOperator& k : keypad_operators) {
        if (k.sym != sym) continue;
        if (alt) return deliver(0, k.alt_scan);
        if (ctrl) return deliver(0, k.ctrl_scan);
        return deliver(uint8_t(k.character), k.scan);
    }
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (alt) return window_key(WindowKeyAction::ToggleFullscreen);
        if (ctrl) return deliver(10, 28);
        return deliver(13, 28);
    case SDLK_ESCAPE: return alt ? deliver(0, 1) : deliver(27, 1);
    case SDLK_BACKSPACE: return alt ? deliver(0, 14) : ctrl ? deliver(127, 14) : deliver(8, 14);
    case SDLK_TAB:
        if (alt) return deliver(0, 165);
        if (ctrl) return deliver(0, 148);
        if (shifted) return deliver(0, 15);
        return deliver(9, 15);
    case SDLK_SPACE:
        if (alt) return deliver(0, 57);
        if (ctrl) return deliver(32, 57);
        return text_decides();
    case SDLK_PRINTSCREEN:
        if (ctrl) return deliver(0, 114);
        return window_key(WindowKeyAction::SaveScreenshot);
    case SDLK_PAUSE:
        if (ctrl) return deliver(0, 0);  // Ctrl+Break
        return nothing();
    default: break;
    }
    if (sym >= ' ' && sym != SDLK_DELETE && !(sym & SDLK_SCANCODE_MASK)) {
        // Left Alt is Alt; Right Alt alone may be AltGr, whose characters come as text.
        if (mod & KMOD_LALT) return alt_character_key(sym, scancode);
        if (ctrl) return ctrl_character_key(sym, scancode);
        return text_decides();
    }
    return nothing();  // Shift, Ctrl, Alt, the locks and keys the PC does not have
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

size_t translate_key_event(KeyTranslator& t, const SDL_Event& event, KeyEvent* out, size_t capacity,
                           WindowKeyAction* action) {
    if (event.type == SDL_KEYDOWN) {
        const SDL_Keysym& ks = event.key.keysym;
        KeyDownResult r = translate_key_down(ks.sym, ks.scancode, ks.mod);
        t.drop_next_text = r.owns_text;
        if (r.action != WindowKeyAction::None) *action = r.action;
        if (r.deliver && capacity > 0) {
            out[0] = r.key;
            return 1;
        }
        return 0;
    }
    if (event.type == SDL_TEXTINPUT) {
        // A press decided by its keydown sends its text right after it.
        if (t.drop_next_text) {
            t.drop_next_text = false;
            return 0;
        }
        return translate_text(event.text.text, out, capacity);
    }
    if (event.type != SDL_KEYUP && event.type != SDL_TEXTEDITING) t.drop_next_text = false;
    return 0;
}
