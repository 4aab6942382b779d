#pragma once
// The page's keydown events turned into the PC's character and scan codes, as the window's
// keyboard gives them. A browser has one event per press: KeyboardEvent.key says what the
// user typed in their own layout (a character, or a name such as "ArrowUp"), .code says
// which key it was on a US keyboard ("KeyA", "Numpad7"). Characters come from .key, the
// keys the PC gives scan codes for from .code.
#include <cstdint>
#include <string_view>

#include "core/platform.h"

// KeyboardEvent's modifier flags, as the page passes them: bits of one unsigned.
constexpr unsigned WebShift = 1;
constexpr unsigned WebCtrl = 2;
constexpr unsigned WebAlt = 4;
constexpr unsigned WebMeta = 8;       // the system key: its combinations belong to the browser and the desktop
constexpr unsigned WebAltGraph = 16;  // AltGr: its characters are text, whatever Ctrl and Alt say

enum class WebKeyAction { None, ToggleFullscreen };

struct WebKeyResult {
    bool deliver = false;  // `key` goes into the queue
    KeyEvent key = {0, 0};
    WebKeyAction action = WebKeyAction::None;  // a key the page keeps for itself
};

// Nothing for the browser's own keys (reload, full screen, developer tools, Tab).
WebKeyResult translate_web_key(std::string_view key, std::string_view code, unsigned modifiers);
