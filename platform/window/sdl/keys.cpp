// SDL's key and text events as the window's keys: each press is decided by its keydown or
// by the SDL_TEXTINPUT that follows it, never both.
#include "platform/window/sdl/sdl_window.h"

namespace {

struct NamedSym {
    SDL_Keycode sym;
    KeyName name;
    PcKey pc = PcKey::F1;  // KeyName::Pc: which
};
constexpr NamedSym named_syms[] = {
    {SDLK_HOME, KeyName::Pc, PcKey::Home},
    {SDLK_UP, KeyName::Pc, PcKey::Up},
    {SDLK_PAGEUP, KeyName::Pc, PcKey::PgUp},
    {SDLK_LEFT, KeyName::Pc, PcKey::Left},
    {SDLK_RIGHT, KeyName::Pc, PcKey::Right},
    {SDLK_END, KeyName::Pc, PcKey::End},
    {SDLK_DOWN, KeyName::Pc, PcKey::Down},
    {SDLK_PAGEDOWN, KeyName::Pc, PcKey::PgDn},
    {SDLK_INSERT, KeyName::Pc, PcKey::Ins},
    {SDLK_DELETE, KeyName::Pc, PcKey::Del},
    {SDLK_KP_0, KeyName::Kp0},
    {SDLK_KP_1, KeyName::Kp1},
    {SDLK_KP_2, KeyName::Kp2},
    {SDLK_KP_3, KeyName::Kp3},
    {SDLK_KP_4, KeyName::Kp4},
    {SDLK_KP_5, KeyName::Kp5},
    {SDLK_KP_6, KeyName::Kp6},
    {SDLK_KP_7, KeyName::Kp7},
    {SDLK_KP_8, KeyName::Kp8},
    {SDLK_KP_9, KeyName::Kp9},
    {SDLK_KP_PERIOD, KeyName::KpPeriod},
    {SDLK_KP_DIVIDE, KeyName::KpDivide},
    {SDLK_KP_MULTIPLY, KeyName::KpMultiply},
    {SDLK_KP_MINUS, KeyName::KpMinus},
    {SDLK_KP_PLUS, KeyName::KpPlus},
    {SDLK_KP_ENTER, KeyName::KpEnter},
    {SDLK_RETURN, KeyName::Return},
    {SDLK_ESCAPE, KeyName::Escape},
    {SDLK_BACKSPACE, KeyName::Backspace},
    {SDLK_TAB, KeyName::Tab},
    {SDLK_SPACE, KeyName::Space},
    {SDLK_PRINTSCREEN, KeyName::PrintScreen},
    {SDLK_PAUSE, KeyName::Pause},
};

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

}  // namespace

KeyStroke key_stroke_from_sdl(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
    KeyStroke k;
    k.us_character = us_key(scancode);
    if (mod & KMOD_SHIFT) k.mods |= mod_shift;
    if (mod & KMOD_CTRL) k.mods |= mod_ctrl;
    if (mod & KMOD_ALT) k.mods |= mod_alt;
    if (mod & KMOD_LALT) k.mods |= mod_left_alt;
    if (mod & KMOD_NUM) k.mods |= mod_num_lock;
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        k.name = KeyName::Pc;
        k.pc = PcKey(uint8_t(PcKey::F1) + (sym - SDLK_F1));
        return k;
    }
    for (const NamedSym& n : named_syms)
        if (n.sym == sym) {
            k.name = n.name;
            k.pc = n.pc;
            return k;
        }
    if (sym >= ' ' && !(sym & SDLK_SCANCODE_MASK)) {
        k.name = KeyName::Character;
        k.character = uint32_t(sym);
    }
    return k;
}

size_t translate_key_event(KeyTranslator& t, const SDL_Event& event, KeyEvent* out, size_t capacity,
                           KeyAction* action) {
    if (event.type == SDL_KEYDOWN) {
        const SDL_Keysym& ks = event.key.keysym;
        KeyDownResult r = translate_key_down(key_stroke_from_sdl(ks.sym, ks.scancode, ks.mod));
        t.drop_next_text = r.owns_text;
        if (r.action != KeyAction::None) *action = r.action;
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
