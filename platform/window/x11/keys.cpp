// The X server's key presses as the window's keys. A press brings its key symbol and the
// text it types together: the key decides the press when it can (with Ctrl or Alt, the
// keypad, the function and cursor keys), else its text does, composed by the input method
// where there is one.
#include "platform/window/x11/x11_window.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct NamedSym {
    KeySym sym;
    KeyName name;
    PcKey pc = PcKey::F1;  // KeyName::Pc: which
};
// The keypad's keys by both their symbols: with Num Lock (digits) and without (cursor keys).
constexpr NamedSym named_syms[] = {
    {XK_Home, KeyName::Pc, PcKey::Home},
    {XK_Up, KeyName::Pc, PcKey::Up},
    {XK_Prior, KeyName::Pc, PcKey::PgUp},
    {XK_Left, KeyName::Pc, PcKey::Left},
    {XK_Right, KeyName::Pc, PcKey::Right},
    {XK_End, KeyName::Pc, PcKey::End},
    {XK_Down, KeyName::Pc, PcKey::Down},
    {XK_Next, KeyName::Pc, PcKey::PgDn},
    {XK_Insert, KeyName::Pc, PcKey::Ins},
    {XK_Delete, KeyName::Pc, PcKey::Del},
    {XK_KP_0, KeyName::Kp0},
    {XK_KP_Insert, KeyName::Kp0},
    {XK_KP_1, KeyName::Kp1},
    {XK_KP_End, KeyName::Kp1},
    {XK_KP_2, KeyName::Kp2},
    {XK_KP_Down, KeyName::Kp2},
    {XK_KP_3, KeyName::Kp3},
    {XK_KP_Next, KeyName::Kp3},
    {XK_KP_4, KeyName::Kp4},
    {XK_KP_Left, KeyName::Kp4},
    {XK_KP_5, KeyName::Kp5},
    {XK_KP_Begin, KeyName::Kp5},
    {XK_KP_6, KeyName::Kp6},
    {XK_KP_Right, KeyName::Kp6},
    {XK_KP_7, KeyName::Kp7},
    {XK_KP_Home, KeyName::Kp7},
    {XK_KP_8, KeyName::Kp8},
    {XK_KP_Up, KeyName::Kp8},
    {XK_KP_9, KeyName::Kp9},
    {XK_KP_Prior, KeyName::Kp9},
    {XK_KP_Decimal, KeyName::KpPeriod},
    {XK_KP_Delete, KeyName::KpPeriod},
    {XK_KP_Separator, KeyName::KpPeriod},
    {XK_KP_Divide, KeyName::KpDivide},
    {XK_KP_Multiply, KeyName::KpMultiply},
    {XK_KP_Subtract, KeyName::KpMinus},
    {XK_KP_Add, KeyName::KpPlus},
    {XK_KP_Enter, KeyName::KpEnter},
    {XK_Return, KeyName::Return},
    {XK_Escape, KeyName::Escape},
    {XK_BackSpace, KeyName::Backspace},
    {XK_Tab, KeyName::Tab},
    {XK_ISO_Left_Tab, KeyName::Tab},
    {XK_space, KeyName::Space},
    {XK_Print, KeyName::PrintScreen},
    {XK_Sys_Req, KeyName::PrintScreen},
    {XK_Pause, KeyName::Pause},
    {XK_Break, KeyName::Pause},
};

// The US keyboard's characters by Linux input code, from KEY_1 (2) to KEY_SLASH (53).
constexpr char us_keys[] =
    "\0\0"
    "1234567890-=\0\0"
    "qwertyuiop[]\0\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./";

char us_key_at(unsigned keycode) {
    // X's keycodes are evdev's: Linux's input codes plus 8.
    if (keycode < 8 || keycode - 8 >= sizeof us_keys - 1) return 0;
    return us_keys[keycode - 8];
}

}  // namespace

uint32_t keysym_character(KeySym sym) {
    // Latin-1's symbols are their code points; the rest of Unicode is 0x1000000 plus it.
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return uint32_t(sym);
    if (sym >= 0x1000100 && sym <= 0x110FFFF) return uint32_t(sym - 0x1000000);
    return 0;
}

KeyStroke key_stroke_from_x(KeySym level0, unsigned keycode, unsigned state, unsigned num_lock_mask) {
    KeyStroke k;
    k.us_character = us_key_at(keycode);
    if (state & ShiftMask) k.mods |= mod_shift;
    if (state & ControlMask) k.mods |= mod_ctrl;
    // Alt is Mod1; AltGr (ISO_Level3_Shift) is another modifier, and its characters come as text.
    if (state & Mod1Mask) k.mods |= mod_alt | mod_left_alt;
    if (num_lock_mask && (state & num_lock_mask)) k.mods |= mod_num_lock;
    if (level0 >= XK_F1 && level0 <= XK_F12) {
        k.name = KeyName::Pc;
        k.pc = PcKey(uint8_t(PcKey::F1) + (level0 - XK_F1));
        return k;
    }
    for (const NamedSym& n : named_syms)
        if (n.sym == level0) {
            k.name = n.name;
            k.pc = n.pc;
            return k;
        }
    // Characters: Latin-1 and Unicode symbols, and those of the older character sets
    // (Cyrillic, Greek and the like, below the dead keys): Ctrl and Alt then take the US
    // keyboard's character at the key's place.
    const uint32_t c = keysym_character(level0);
    if (c != 0 || (level0 >= 0x100 && level0 < 0xFE00)) {
        k.name = KeyName::Character;
        k.character = c;
    }
    return k;
}

size_t translate_x_press(const KeyStroke& key, const char* text, KeyEvent* out, size_t capacity, KeyAction* action) {
    const KeyDownResult r = translate_key_down(key);
    if (r.action != KeyAction::None) *action = r.action;
    // A key the window has no name for may still type: a composed character comes as a press
    // of no key at all, and the Greek letters code page 437 has come as symbols of their own.
    if (!r.owns_text || key.name == KeyName::Other) return translate_text(text, out, capacity);
    if (r.deliver && capacity > 0) {
        out[0] = r.key;
        return 1;
    }
    return 0;
}

void open_x_keyboard(X11Window& x) {
    // Num Lock is whichever modifier the server's map puts it on.
    if (XModifierKeymap* map = XGetModifierMapping(x.display)) {
        const KeyCode num_lock = XKeysymToKeycode(x.display, XK_Num_Lock);
        for (int m = 0; num_lock && m < 8; ++m)
            for (int i = 0; i < map->max_keypermod; ++i)
                if (map->modifiermap[m * map->max_keypermod + i] == num_lock) x.num_lock_mask = 1u << m;
        XFreeModifiermap(map);
    }
}

void open_x_input_method(X11Window& x) {
    if (x.input_method_asked) return;
    x.input_method_asked = true;
    // The input method composes in the user's locale, which the program itself does not
    // take (its texts are its own): set for the opening only, as SDL does.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    if (std::setlocale(LC_CTYPE, "") && XSupportsLocale()) {
        XSetLocaleModifiers("");
        x.input_method = XOpenIM(x.display, nullptr, nullptr, nullptr);
    }
    if (x.input_method) {
        x.input_context = XCreateIC(x.input_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                    x.window, XNFocusWindow, x.window, nullptr);
        if (!x.input_context) {
            XCloseIM(x.input_method);
            x.input_method = nullptr;
        }
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    if (x.input_context) XSetICFocus(x.input_context);
}

void close_x_keyboard(X11Window& x) {
    if (x.input_context) XDestroyIC(x.input_context);
    if (x.input_method) XCloseIM(x.input_method);
    x.input_context = nullptr;
    x.input_method = nullptr;
}
