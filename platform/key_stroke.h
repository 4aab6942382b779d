#pragma once
// Key presses of a window or the page turned into the PC's character and scan codes. Each
// keyboard (SDL's, the X server's, the browser's) describes a press as a KeyStroke; a press is
// decided once, either by its key (keys with Ctrl or Alt, the keypad, the function and cursor
// keys) or by the text it types (characters, in the layout the user types with).
#include <cstddef>
#include <cstdint>

#include "core/platform.h"
#include "platform/pc_keyboard.h"

// What a key is (not where it lies): a character key, one of the PC's function and cursor
// keys, or one of the others the PC has.
enum class KeyName : uint8_t {
    Character,  // a key that types `KeyStroke::character`
    Other,      // Shift, Ctrl, Alt, the locks and keys the PC does not have
    Pc,         // a function or cursor key: `KeyStroke::pc`
    Kp0,
    Kp1,
    Kp2,
    Kp3,
    Kp4,
    Kp5,
    Kp6,
    Kp7,
    Kp8,
    Kp9,
    KpPeriod,
    KpDivide,
    KpMultiply,
    KpMinus,
    KpPlus,
    KpEnter,
    Return,
    Escape,
    Backspace,
    Tab,
    Space,
    PrintScreen,
    Pause,
};

// Modifiers held with a key: bits of KeyStroke::mods.
constexpr uint16_t mod_shift = 1;
constexpr uint16_t mod_ctrl = 2;
constexpr uint16_t mod_alt = 4;       // either Alt
constexpr uint16_t mod_left_alt = 8;  // the left one: the right one alone may be AltGr, whose characters come as text
constexpr uint16_t mod_num_lock = 16;

struct KeyStroke {
    KeyName name = KeyName::Other;
    PcKey pc = PcKey::F1;    // Pc: which
    uint32_t character = 0;  // Character: the code point the key types without modifiers
    char us_character = 0;   // the character of the key at this position on a US keyboard, 0 if none
    uint16_t mods = 0;
};

// Keys the window (or the page) keeps for itself; the program never sees them.
enum class KeyAction { None, ToggleFullscreen, SaveScreenshot };

struct KeyDownResult {
    bool deliver = false;  // `key` goes into the queue
    KeyEvent key = {0, 0};
    bool owns_text = true;  // the text this press types belongs to it: drop it
    KeyAction action = KeyAction::None;
};

KeyDownResult translate_key_down(const KeyStroke& key);
// The characters of a press's text in code page 437; the unmappable ones are dropped.
size_t translate_text(const char* utf8, KeyEvent* out, size_t capacity);
