/*
 * Feeds single browser keydowns to translate_web_key and checks which character and scan code pair
 * goes into the program's key queue, if one does, and whether the window has to act. Each case
 * gives the key's text, its physical position and the modifiers; run_cases builds the expected
 * result and compares both as readable text. Plain typing follows the text in the user's layout,
 * while Ctrl and Alt combinations can fall back on the position. Translation needs nothing from
 * earlier keydowns, so the cases are independent of one another.
 */
#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One keydown as the page passes it: KeyboardEvent.key, .code and the modifier flags.
struct KeyCase {
    const char* name;
    const char* key;
    const char* code;
    unsigned mod;
    int character;  // -1: nothing goes into the queue
    int scan;
    WebKeyAction action = WebKeyAction::None;
};

// Comparing strings makes a failed case print its pair, such as (13,28). A result that delivers
// nothing hides its key fields, so their contents do not matter then.
std::string describe(const WebKeyResult& r) {
    std::string s = r.deliver ? "(" + std::to_string(r.key.character) + "," + std::to_string(r.key.scan) + ")"
                              : std::string("nothing");
    if (r.action == WebKeyAction::ToggleFullscreen) s += " full screen";
    return s;
}

void run_cases(std::initializer_list<KeyCase> cases) {
    for (const KeyCase& c : cases) {
        WebKeyResult want;
        // A character of -1 leaves deliver false, and the scan column of such a row is ignored. 0
        // is a real value here: it marks keys known by their scan code alone.
        if (c.character >= 0) {
            want.deliver = true;
            want.key = KeyEvent{uint8_t(c.character), uint8_t(c.scan)};
        }
        want.action = c.action;
        EXPECT_EQ(describe(translate_web_key(c.key, c.code, c.mod)), describe(want)) << c.name;
    }
}

constexpr unsigned shift = WebShift, ctrl = WebCtrl, alt = WebAlt;

TEST(WebKeys, CharactersComeFromTheKeyInTheUsersLayout) {
    // A key text counts as a character only if it is a single one that code page 437 has: C3 A4
    // becomes 132, while the euro sign, names such as Shift and a cut-off UTF-8 sequence give
    // nothing. AltGr arrives with the Ctrl and Alt flags set as well, so it must be recognised
    // first or the @ would be lost as a combination.
    run_cases({
        {"letter", "a", "KeyA", 0, 'a', 0},
        {"shifted letter", "A", "KeyA", shift, 'A', 0},
        {"plus on the main keyboard", "+", "Equal", shift, '+', 0},
        {"minus", "-", "Minus", 0, '-', 0},
        {"space", " ", "Space", 0, ' ', 0},
        {"a-umlaut is code page 437", "\xC3\xA4", "Quote", 0, 132, 0},
        {"box drawing", "\xE2\x95\x94", "", 0, 201, 0},
        {"euro has no code", "\xE2\x82\xAC", "KeyE", WebAltGraph | ctrl | alt, -1, 0},
        {"AltGr character comes as text", "@", "KeyQ", WebAltGraph | ctrl | alt, '@', 0},
        {"a letter on another layout", "z", "KeyY", 0, 'z', 0},
        {"a key's name is no character", "Shift", "ShiftLeft", shift, -1, 0},
        {"Caps Lock", "CapsLock", "CapsLock", 0, -1, 0},
        {"dead key", "Dead", "BracketLeft", 0, -1, 0},
        {"the system key's combinations are the browser's", "r", "KeyR", WebMeta, -1, 0},
        {"broken UTF-8", "\xC3", "KeyA", 0, -1, 0},
    });
}

TEST(WebKeys, CtrlAndAltCombinations) {
    // A Ctrl letter gives its place in the alphabet, so Z is 26. On a Cyrillic layout the key text
    // is no Latin letter, and KeyZ supplies both 26 and scan code 44. Alt combinations deliver
    // character 0 with a scan code; Alt+Enter delivers no key at all and asks for full screen
    // instead.
    run_cases({
        {"Enter", "Enter", "Enter", 0, 13, 28},
        {"keypad Enter", "Enter", "NumpadEnter", 0, 13, 28},
        {"Ctrl+Enter", "Enter", "Enter", ctrl, 10, 28},
        {"Alt+Enter toggles full screen", "Enter", "Enter", alt, -1, 0, WebKeyAction::ToggleFullscreen},
        {"Esc", "Escape", "Escape", 0, 27, 1},
        {"Alt+Esc", "Escape", "Escape", alt, 0, 1},
        {"Backspace", "Backspace", "Backspace", 0, 8, 14},
        {"Ctrl+Backspace", "Backspace", "Backspace", ctrl, 127, 14},
        {"Ctrl+Space", " ", "Space", ctrl, 32, 57},
        {"Ctrl+A", "a", "KeyA", ctrl, 1, 30},
        {"Ctrl+C is the character 3", "c", "KeyC", ctrl, 3, 46},
        {"Ctrl+Shift+Z", "Z", "KeyZ", ctrl | shift, 26, 44},
        {"Ctrl+Z on a layout with other letters", "\xD1\x8F", "KeyZ", ctrl, 26, 44},
        {"Ctrl+2", "2", "Digit2", ctrl, 0, 3},
        {"Ctrl+[ is Esc", "[", "BracketLeft", ctrl, 27, 26},
        {"Ctrl+5 gives nothing", "5", "Digit5", ctrl, -1, 0},
        {"Ctrl+Break", "Cancel", "Pause", ctrl, 0, 0},
        {"Alt+Q", "q", "KeyQ", alt, 0, 16},
        {"Alt+M", "m", "KeyM", alt, 0, 50},
        {"Alt+1", "1", "Digit1", alt, 0, 120},
        {"Alt+=", "=", "Equal", alt, 0, 131},
        {"Alt+digit on a layout whose digits are shifted", "&", "Digit1", alt, 0, 120},
        {"Alt with a key of another layout: its US position", "\xC3\xA4", "Quote", alt, 0, 40},
    });
}

TEST(WebKeys, FunctionCursorAndKeypadKeys) {
    // The key text is ArrowUp for both the grey Up key and keypad 8, so only the code tells them
    // apart: the grey key gives 224 and the keypad key 0, both with scan code 72. With Num Lock
    // the keypad delivers the digit together with its scan code, unlike the main row, whose scan
    // code is 0.
    run_cases({
        {"F1", "F1", "F1", 0, 0, 59},
        {"Shift+F10", "F10", "F10", shift, 0, 93},
        {"Ctrl+F1", "F1", "F1", ctrl, 0, 94},
        {"Alt+F9", "F9", "F9", alt, 0, 112},
        {"Home", "Home", "Home", 0, 224, 71},
        {"Up", "ArrowUp", "ArrowUp", 0, 224, 72},
        {"Del", "Delete", "Delete", 0, 224, 83},
        {"Ctrl+Left", "ArrowLeft", "ArrowLeft", ctrl, 224, 115},
        {"Ctrl+PgUp", "PageUp", "PageUp", ctrl, 224, 132},
        {"Alt+Up", "ArrowUp", "ArrowUp", alt, 0, 152},
        {"keypad 7 with Num Lock", "7", "Numpad7", 0, '7', 71},
        {"keypad . with Num Lock", ".", "NumpadDecimal", 0, '.', 83},
        {"keypad 8 without Num Lock is Up", "ArrowUp", "Numpad8", 0, 0, 72},
        {"keypad 5 without Num Lock", "Clear", "Numpad5", 0, 0, 76},
        {"Ctrl+keypad 6 is Ctrl+Right", "ArrowRight", "Numpad6", ctrl, 0, 116},
        {"Alt+keypad digit gives nothing", "1", "Numpad1", alt, -1, 0},
        {"keypad +", "+", "NumpadAdd", 0, '+', 78},
        {"keypad -", "-", "NumpadSubtract", 0, '-', 74},
        {"Ctrl+keypad *", "*", "NumpadMultiply", ctrl, 0, 150},
        {"Alt+keypad /", "/", "NumpadDivide", alt, 0, 164},
    });
}

// Reload, full screen, the developer tools and moving the focus stay the browser's: the page
// neither ends on them nor keeps them from the browser.
TEST(WebKeys, TheBrowsersOwnKeysAreNotThePrograms) {
    run_cases({
        {"F5 reloads", "F5", "F5", 0, -1, 0},
        {"Ctrl+F5 reloads", "F5", "F5", ctrl, -1, 0},
        {"Ctrl+R reloads", "r", "KeyR", ctrl, -1, 0},
        {"Ctrl+Shift+R reloads", "R", "KeyR", ctrl | shift, -1, 0},
        {"F11 is the browser's full screen", "F11", "F11", 0, -1, 0},
        {"F12 opens the developer tools", "F12", "F12", 0, -1, 0},
        {"Ctrl+Shift+I opens them too", "I", "KeyI", ctrl | shift, -1, 0},
        {"Ctrl+Shift+J", "J", "KeyJ", ctrl | shift, -1, 0},
        {"Tab moves the focus", "Tab", "Tab", 0, -1, 0},
        {"Shift+Tab moves it back", "Tab", "Tab", shift, -1, 0},
        // The program keeps the rest of these keys.
        {"Ctrl+I is the character 9", "i", "KeyI", ctrl, 9, 23},
        {"R", "r", "KeyR", 0, 'r', 0},
        {"Alt+R", "r", "KeyR", alt, 0, 19},
        {"F4", "F4", "F4", 0, 0, 62},
    });
}

}  // namespace
