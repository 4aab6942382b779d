/*
 * Sets screen mode 0 or 12, or clears the screen, changing the graphics before the text layer,
 * because the text functions read screen.mode.
 */
#include "text/screen_mode.h"

#include "core/failure.h"

void set_screen_mode(ScreenState& screen, TextState& text, std::optional<int> mode) {
    if (!mode || *mode < 0 || *mode > 255 || (*mode != 0 && *mode != 12)) fail(IllegalFunctionCall);
    const bool changed = enter_screen_mode(screen, *mode);
    reset_text_for_mode(text, screen, changed);
    finish_screen_mode(screen, changed);
}

void clear_screen(ScreenState& screen, TextState& text) {
    clear_graphics(screen);
    clear_text(text, screen);
}
