/*
 * Checks how key presses from SDL and from the X server become the character and scan code pairs
 * of a PC keyboard, and which presses the window keeps for itself. SDL reports a press as a
 * keydown that may be followed by a text event, so its translator carries state between the two
 * and must see them in order. An X press brings symbol, keycode, modifiers and text at once and
 * needs one call. One test passes the translated keys on to poll_key to see what a program reads.
 * All of it is built only when a window is available.
 */
#ifdef KORVELL_HAVE_WINDOW
#include <gtest/gtest.h>

#include "platform/window/sdl/sdl_window.h"
// After gtest: Xlib names a macro Bool.
#include "platform/window/x11/x11_window.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/key_poll.h"
#include "core/random.h"

namespace {

// One input of a case: a keydown (sym, scancode, modifiers) or a text event.
struct Input {
    // The symbol follows the user's layout and the scancode names the physical position. Cases
    // with a foreign layout set the two apart, such as symbol 0x44F on the Z key.
    SDL_Keycode sym;
    SDL_Scancode scancode;
    uint16_t mod;
    const char* text;  // non-null: an SDL_TEXTINPUT with this text
};

// The scancode may be left out where the symbol alone identifies the key, as for Enter or F1.
Input down(SDL_Keycode sym, uint16_t mod = 0, SDL_Scancode sc = SDL_SCANCODE_UNKNOWN) {
    return Input{sym, sc, mod, nullptr};
}
Input text(const char* t) { return Input{0, SDL_SCANCODE_UNKNOWN, 0, t}; }

SDL_Event make_event(const Input& in) {
    SDL_Event e;
    // SDL_Event is a union, so all of it is zeroed; fields that are not set below then hold 0
    // instead of leftovers from the stack.
    std::memset(&e, 0, sizeof e);
    if (in.text) {
        e.type = SDL_TEXTINPUT;
        // Copying one byte less than the array holds leaves the last zero in place, so the text
        // stays terminated even when it is cut.
        std::strncpy(e.text.text, in.text, sizeof e.text.text - 1);
    } else {
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = in.sym;
        e.key.keysym.scancode = in.scancode;
        e.key.keysym.mod = in.mod;
    }
    return e;
}

struct KeyCase {
    const char* name;
    std::vector<Input> inputs;  // as SDL sends them for one press
    std::vector<KeyEvent> keys;
    KeyAction action = KeyAction::None;
};

// An empty list gives an empty string, so a case that expects no key fails as soon as one is
// delivered.
std::string describe(const std::vector<KeyEvent>& keys) {
    std::string s;
    for (const KeyEvent& k : keys) s += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
    return s;
}

void run_cases(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
        // A new translator per case keeps a pending keydown from swallowing the first text of the
        // next case. Within a case the same one sees all inputs, because a text event is judged by
        // the keydown before it.
        KeyTranslator t;
        std::vector<KeyEvent> got;
        // Starts as None and is shared by all inputs of the case, so an action requested by one of
        // them is still there at the end.
        KeyAction action = KeyAction::None;
        for (const Input& in : c.inputs) {
            KeyEvent out[32];
            size_t n = translate_key_event(t, make_event(in), out, 32, &action);
            // The call returns how many keys it wrote; one text event can give several, as in the
            // case with an emoji between x and y.
            got.insert(got.end(), out, out + n);
        }
        EXPECT_EQ(describe(got), describe(c.keys)) << c.name;
        EXPECT_EQ(int(action), int(c.action)) << c.name;
    }
}

constexpr uint16_t shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, alt = KMOD_LALT, num = KMOD_NUM;

TEST(WindowKeys, CharactersComeFromTheTextOnce) {
    // The keydown of a typed character delivers nothing and its text delivers the key once; taking
    // both would double each letter. Text with no keydown before it counts too. UTF-8 is turned
    // into code page 437, so C3 9F becomes 225, and characters without a code are dropped one by
    // one.
    run_cases({
        {"letter", {down('a', 0, SDL_SCANCODE_A), text("a")}, {{'a', 0}}},
        {"shifted letter", {down('a', shift, SDL_SCANCODE_A), text("A")}, {{'A', 0}}},
        {"plus on the main keyboard", {down('=', shift, SDL_SCANCODE_EQUALS), text("+")}, {{'+', 0}}},
        {"digit", {down('7', 0, SDL_SCANCODE_7), text("7")}, {{'7', 0}}},
        {"space", {down(' ', 0, SDL_SCANCODE_SPACE), text(" ")}, {{' ', 0}}},
        {"a-umlaut is code page 437", {down(0xE4, 0, SDL_SCANCODE_APOSTROPHE), text("\xC3\xA4")}, {{132, 0}}},
        {"sharp s", {text("\xC3\x9F")}, {{225, 0}}},
        {"box drawing", {text("\xE2\x95\x94")}, {{201, 0}}},
        {"euro has no code: dropped", {down(0x20AC, 0), text("\xE2\x82\xAC")}, {}},
        {"emoji dropped, the rest kept", {text("x\xF0\x9F\x98\x80y")}, {{'x', 0}, {'y', 0}}},
        {"AltGr character (right Alt) comes as text", {down('q', KMOD_RALT, SDL_SCANCODE_Q), text("@")}, {{'@', 0}}},
        {"dead key then its letter",
         {down(0x5E /* ^ dead */, 0), down('e', 0, SDL_SCANCODE_E), text("\xC3\xAA")},
         {{136, 0}}},
        {"repeat: each keydown brings its text", {down('a'), text("a"), down('a'), text("a")}, {{'a', 0}, {'a', 0}}},
    });
}

TEST(WindowKeys, KeysDecidedByTheirKeydownDropTheirText) {
    // Here the keydown already settles the matter. Alt+Q gives (0,16), and the q that follows as
    // text must vanish or the program would see a second key. Ctrl+5 delivers nothing, yet its
    // text is dropped all the same. Ctrl letters count from 1, so C is 3, and the scancode finds
    // the letter when the layout has none.
    run_cases({
        {"Enter", {down(SDLK_RETURN)}, {{13, 28}}},
        {"keypad Enter", {down(SDLK_KP_ENTER)}, {{13, 28}}},
        {"Esc", {down(SDLK_ESCAPE)}, {{27, 1}}},
        {"Backspace", {down(SDLK_BACKSPACE)}, {{8, 14}}},
        {"Tab", {down(SDLK_TAB)}, {{9, 15}}},
        {"Shift+Tab", {down(SDLK_TAB, shift)}, {{0, 15}}},
        {"Ctrl+A", {down('a', ctrl, SDL_SCANCODE_A)}, {{1, 30}}},
        {"Ctrl+C is the character 3", {down('c', ctrl, SDL_SCANCODE_C)}, {{3, 46}}},
        {"Ctrl+Z", {down('z', ctrl | shift, SDL_SCANCODE_Z)}, {{26, 44}}},
        {"Ctrl+Z on a layout with other letters", {down(0x44F, ctrl, SDL_SCANCODE_Z)}, {{26, 44}}},
        {"Ctrl+2", {down('2', ctrl, SDL_SCANCODE_2)}, {{0, 3}}},
        {"Ctrl+[ is Esc", {down('[', ctrl, SDL_SCANCODE_LEFTBRACKET)}, {{27, 26}}},
        {"Ctrl+Break", {down(SDLK_PAUSE, ctrl)}, {{0, 0}}},
        {"Alt+Q", {down('q', alt, SDL_SCANCODE_Q), text("q")}, {{0, 16}}},
        {"Alt+P", {down('p', alt, SDL_SCANCODE_P), text("p")}, {{0, 25}}},
        {"Alt+A", {down('a', alt, SDL_SCANCODE_A), text("a")}, {{0, 30}}},
        {"Alt+L", {down('l', alt, SDL_SCANCODE_L), text("l")}, {{0, 38}}},
        {"Alt+Z", {down('z', alt, SDL_SCANCODE_Z), text("z")}, {{0, 44}}},
        {"Alt+M", {down('m', alt, SDL_SCANCODE_M), text("m")}, {{0, 50}}},
        {"Alt+1", {down('1', alt, SDL_SCANCODE_1), text("1")}, {{0, 120}}},
        {"Alt+0", {down('0', alt, SDL_SCANCODE_0), text("0")}, {{0, 129}}},
        {"Alt+=", {down('=', alt, SDL_SCANCODE_EQUALS), text("=")}, {{0, 131}}},
        {"Alt+digit on a layout whose digits are shifted", {down('&', alt, SDL_SCANCODE_1), text("&")}, {{0, 120}}},
        {"Alt with a key of another layout: its US position",
         {down(0xE4, alt, SDL_SCANCODE_APOSTROPHE), text("\xC3\xA4")},
         {{0, 40}}},
        {"Ctrl+digit other than 2 and 6 gives nothing", {down('5', ctrl, SDL_SCANCODE_5), text("5")}, {}},
    });
}

TEST(WindowKeys, FunctionAndCursorKeysWithTheirShifts) {
    // F1 to F10 run in steps of one from 59, 84 with Shift, 94 with Ctrl and 104 with Alt, so
    // Alt+F10 is 104 + 9 = 113. F11 and F12 follow in pairs from 133. Cursor keys carry 224 plain,
    // with Shift and with Ctrl, but 0 with Alt.
    run_cases({
        {"F1", {down(SDLK_F1)}, {{0, 59}}},
        {"F10", {down(SDLK_F10)}, {{0, 68}}},
        {"Shift+F1", {down(SDLK_F1, shift)}, {{0, 84}}},
        {"Shift+F10", {down(SDLK_F10, shift)}, {{0, 93}}},
        {"Ctrl+F1", {down(SDLK_F1, ctrl)}, {{0, 94}}},
        {"Ctrl+F10", {down(SDLK_F10, ctrl)}, {{0, 103}}},
        {"Alt+F1", {down(SDLK_F1, alt)}, {{0, 104}}},
        {"Alt+F10", {down(SDLK_F10, alt)}, {{0, 113}}},
        {"F11", {down(SDLK_F11)}, {{0, 133}}},
        {"F12", {down(SDLK_F12)}, {{0, 134}}},
        {"Shift+F11", {down(SDLK_F11, shift)}, {{0, 135}}},
        {"Shift+F12", {down(SDLK_F12, shift)}, {{0, 136}}},
        {"Ctrl+F11", {down(SDLK_F11, ctrl)}, {{0, 137}}},
        {"Ctrl+F12", {down(SDLK_F12, ctrl)}, {{0, 138}}},
        {"Alt+F11", {down(SDLK_F11, alt)}, {{0, 139}}},
        {"Alt+F12 (right Alt)", {down(SDLK_F12, KMOD_RALT)}, {{0, 140}}},
        {"Home", {down(SDLK_HOME)}, {{224, 71}}},
        {"Up", {down(SDLK_UP)}, {{224, 72}}},
        {"PgUp", {down(SDLK_PAGEUP)}, {{224, 73}}},
        {"Left", {down(SDLK_LEFT)}, {{224, 75}}},
        {"Right", {down(SDLK_RIGHT)}, {{224, 77}}},
        {"End", {down(SDLK_END)}, {{224, 79}}},
        {"Down", {down(SDLK_DOWN)}, {{224, 80}}},
        {"PgDn", {down(SDLK_PAGEDOWN)}, {{224, 81}}},
        {"Ins", {down(SDLK_INSERT)}, {{224, 82}}},
        {"Del", {down(SDLK_DELETE)}, {{224, 83}}},
        {"Shift+Up", {down(SDLK_UP, shift)}, {{224, 72}}},
        {"Ctrl+Left", {down(SDLK_LEFT, ctrl)}, {{224, 115}}},
        {"Ctrl+Right", {down(SDLK_RIGHT, ctrl)}, {{224, 116}}},
        {"Ctrl+End", {down(SDLK_END, ctrl)}, {{224, 117}}},
        {"Ctrl+PgDn", {down(SDLK_PAGEDOWN, ctrl)}, {{224, 118}}},
        {"Ctrl+Home", {down(SDLK_HOME, ctrl)}, {{224, 119}}},
        {"Ctrl+PgUp", {down(SDLK_PAGEUP, ctrl)}, {{224, 132}}},
        {"Ctrl+PrtSc", {down(SDLK_PRINTSCREEN, ctrl)}, {{0, 114}}},
        {"Alt+Up", {down(SDLK_UP, alt)}, {{0, 152}}},
    });
}

TEST(WindowKeys, KeypadFollowsNumLock) {
    // With Num Lock the keydown and its text together give one key: the digit with the keypad's
    // own scan code, 71 for 7, where the main row gives 0. Shift undoes Num Lock, so Shift+4
    // becomes Left with 75. The operator keys type their sign whether Num Lock is on or not.
    run_cases({
        {"keypad 7 with Num Lock", {down(SDLK_KP_7, num), text("7")}, {{'7', 71}}},
        {"keypad 0 with Num Lock", {down(SDLK_KP_0, num), text("0")}, {{'0', 82}}},
        {"keypad . with Num Lock", {down(SDLK_KP_PERIOD, num), text(".")}, {{'.', 83}}},
        {"keypad 8 without Num Lock is Up", {down(SDLK_KP_8)}, {{0, 72}}},
        {"Shift+keypad 4 with Num Lock is Left", {down(SDLK_KP_4, num | shift)}, {{0, 75}}},
        {"Ctrl+keypad 6 is Ctrl+Right", {down(SDLK_KP_6, ctrl)}, {{0, 116}}},
        {"keypad +", {down(SDLK_KP_PLUS, num), text("+")}, {{'+', 78}}},
        {"keypad -", {down(SDLK_KP_MINUS), text("-")}, {{'-', 74}}},
        {"keypad *", {down(SDLK_KP_MULTIPLY), text("*")}, {{'*', 55}}},
        {"keypad /", {down(SDLK_KP_DIVIDE), text("/")}, {{'/', 53}}},
    });
}

TEST(WindowKeys, ModifiersAloneAndWindowKeys) {
    // Modifier keydowns deliver nothing by themselves and do not disturb the letter that follows.
    // Alt+Enter and PrtSc report an action instead of a key, so a press is never both.
    run_cases({
        {"Shift alone", {down(SDLK_LSHIFT, shift)}, {}},
        {"Ctrl alone", {down(SDLK_RCTRL, KMOD_RCTRL)}, {}},
        {"Alt alone", {down(SDLK_LALT, alt)}, {}},
        {"Caps Lock", {down(SDLK_CAPSLOCK, KMOD_CAPS)}, {}},
        {"Num Lock", {down(SDLK_NUMLOCKCLEAR, num)}, {}},
        {"Shift then a letter", {down(SDLK_LSHIFT, shift), down('b', shift, SDL_SCANCODE_B), text("B")}, {{'B', 0}}},
        {"Alt+Enter toggles full screen", {down(SDLK_RETURN, alt)}, {}, KeyAction::ToggleFullscreen},
        {"PrtSc saves the picture", {down(SDLK_PRINTSCREEN)}, {}, KeyAction::SaveScreenshot},
    });
}

// What the key poll makes of the keys, including those it discards.
TEST(WindowKeys, KeyPollSeesWhatThePcDelivers) {
    // The expected strings of the first two cases are built with a length because they begin with
    // a zero byte. An extended key is read as that byte and its scan code as a character: Up is
    // 72, which is H, and Shift+F1 is 84, which is T. An empty string means the poll reports no
    // key.
    struct PollCase {
        Input in;
        std::string poll;
    };
    const PollCase cases[] = {
        {down(SDLK_UP), std::string("\0H", 2)},
        {down(SDLK_F1, shift), std::string("\0T", 2)},
        {down('c', ctrl, SDL_SCANCODE_C), "\x03"},
        {down(SDLK_PAUSE, ctrl), ""},                    // Ctrl+Break
        {down(SDLK_ESCAPE, alt), ""},                    // Alt+Esc
        {down(SDLK_BACKSPACE, alt), ""},                 // Alt+Backspace
        {down(SDLK_UP, alt), ""},                        // above 140
        {down(SDLK_KP_5), ""},                           // keypad 5 without Num Lock
        {down(SDLK_TAB, alt), ""},                       // Alt+Tab
        {down('[', alt, SDL_SCANCODE_LEFTBRACKET), ""},  // Alt+[
    };
    for (const PollCase& c : cases) {
        KeyTranslator t;
        KeyEvent out[4];
        KeyAction action = KeyAction::None;
        size_t n = translate_key_event(t, make_event(c.in), out, 4, &action);
        std::vector<KeyEvent> queue(out, out + n);
        // Only the two members set here matter to the poll. The context points at the local queue,
        // so the platform object must not be used after it.
        Platform p;
        p.context = &queue;
        // The lambda captures nothing, since it has to convert to a plain function pointer; the
        // queue reaches it through the context argument.
        p.take_key = [](void* ctx, KeyEvent* k) {
            auto& q = *static_cast<std::vector<KeyEvent>*>(ctx);
            if (q.empty()) return KeyResult::None;
            *k = q.front();
            // A taken key must leave the queue, or a further call would get the same one again
            // instead of None.
            q.erase(q.begin());
            return KeyResult::Key;
        };
        EXPECT_EQ(poll_key(p), c.poll) << "sym " << c.in.sym << " mod " << c.in.mod;
    }
}

// The X server's presses: the key's symbol without Shift, its keycode (evdev's), the
// modifiers, and the text the press types, all at once.
struct XPress {
    const char* name;
    // The unshifted symbol identifies the key. What Shift or AltGr makes of it arrives in the text
    // field, so a shifted letter still has XK_a here.
    KeySym level0;
    unsigned keycode;
    unsigned state;
    const char* text;
    std::vector<KeyEvent> keys;
    KeyAction action = KeyAction::None;
};

TEST(X11Keys, PressesBecomePcKeysAsInTheSdlWindow) {
    // For these keys the keycode is the PC scan code plus 8: 52 for Z is 44 + 8, and 79 for keypad
    // 7 is 71 + 8. That does not hold for the grey keys, where Up has keycode 111 and scan code
    // 72.
    constexpr unsigned num_lock = Mod2Mask, key_z = 52, key_c = 54, key_a = 38, key_q = 24, key_kp7 = 79;
    const std::vector<XPress> cases = {
        {"letter", XK_a, key_a, 0, "a", {{'a', 0}}},
        {"shifted letter", XK_a, key_a, ShiftMask, "A", {{'A', 0}}},
        {"Ctrl+C is the character 3", XK_c, key_c, ControlMask, "\x03", {{3, 46}}},
        {"Ctrl+Z on a Cyrillic layout", XK_Cyrillic_ya, key_z, ControlMask, "\x1a", {{26, 44}}},
        {"Alt+Z on a Cyrillic layout", XK_Cyrillic_ya, key_z, Mod1Mask, "", {{0, 44}}},
        {"AltGr character comes as text", XK_q, key_q, Mod5Mask, "@", {{'@', 0}}},
        {"a composed character is a press of no key", 0, 0, 0, "\xC3\xAA", {{136, 0}}},
        {"a Greek letter code page 437 has", XK_Greek_alpha, key_a, 0, "\xCE\xB1", {{224, 0}}},
        {"a dead key types nothing", XK_dead_circumflex, 34, 0, "", {}},
        {"keypad 7 with Num Lock", XK_KP_Home, key_kp7, num_lock, "7", {{'7', 71}}},
        {"keypad 7 without Num Lock", XK_KP_Home, key_kp7, 0, "", {{0, 71}}},
        {"Shift+Tab", XK_Tab, 23, ShiftMask, "", {{0, 15}}},
        {"F1", XK_F1, 67, 0, "", {{0, 59}}},
        {"grey Up", XK_Up, 111, 0, "", {{224, 72}}},
        {"Esc", XK_Escape, 9, 0, "\x1b", {{27, 1}}},
        {"Shift alone", XK_Shift_L, 50, 0, "", {}},
        {"Alt+Enter is the window's", XK_Return, 36, Mod1Mask, "\r", {}, KeyAction::ToggleFullscreen},
        {"PrtSc is the window's", XK_Print, 107, 0, "", {}, KeyAction::SaveScreenshot},
    };
    // No translator object is needed, because the text comes with its press. Text that repeats
    // what the key already means must not add a second key: Ctrl+C brings the byte 3 and still
    // gives the single pair (3,46), and the carriage return of Alt+Enter is not delivered.
    for (const XPress& c : cases) {
        KeyEvent out[8];
        KeyAction action = KeyAction::None;
        // X does not fix which modifier bit stands for Num Lock, so the bit is passed in; this
        // test uses Mod2Mask.
        const KeyStroke key = key_stroke_from_x(c.level0, c.keycode, c.state, num_lock);
        const size_t n = translate_x_press(key, c.text, out, 8, &action);
        EXPECT_EQ(describe(std::vector<KeyEvent>(out, out + n)), describe(c.keys)) << c.name;
        EXPECT_EQ(action, c.action) << c.name;
    }
}

}  // namespace
#endif
