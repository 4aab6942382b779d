#pragma once
// SDL's key and text events turned into the PC's character and scan codes. A key press
// gives SDL_KEYDOWN and, for a character key, SDL_TEXTINPUT as well: each press is
// decided once, either by its keydown (keys with Ctrl or Alt, the keypad, the function
// and cursor keys) or by its text (characters, in the layout the user types with).
#include <SDL.h>

#include <cstddef>

#include "core/platform.h"

// Keys the window keeps for itself; the program never sees them.
enum class WindowKeyAction { None, ToggleFullscreen, SaveScreenshot };

struct KeyDownResult {
    bool deliver = false;  // `key` goes into the queue
    KeyEvent key = {0, 0};
    bool owns_text = true;  // a text event that follows belongs to this press: drop it
    WindowKeyAction action = WindowKeyAction::None;
};

struct KeyTranslator {
    bool drop_next_text = false;  // the last press was decided by its keydown
};

KeyDownResult translate_key_down(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod);
// The characters of a text event in code page 437; the unmappable ones are dropped.
size_t translate_text(const char* utf8, KeyEvent* out, size_t capacity);
// Any SDL event: the keys it gives into `out` (up to `capacity`), returning how many; a
// window key goes to *action (left alone otherwise).
size_t translate_key_event(KeyTranslator& translator, const SDL_Event& event, KeyEvent* out, size_t capacity,
                           WindowKeyAction* action);
