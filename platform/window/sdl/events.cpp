// SDL's events: keys into the queue, the window's own keys (full screen, PrtSc), close
// requests, and the redraws that exposes, resizes and device resets ask for.
#include "platform/window/sdl/sdl_window.h"

#include <string>

namespace {

void set_fullscreen(SdlWindow& w, bool on) {
    set_window_shape_hint(w, !on);  // before the size changes: a window manager would keep the shape
    if (on) {
        // Without a window manager nobody resizes the window for full screen: cover the
        // screen ourselves; with one, this is the size full screen gives anyway.
        SDL_Rect b = display_bounds(w);
        if (b.w > 0) {
            SDL_SetWindowBordered(w.window, SDL_FALSE);
            SDL_SetWindowPosition(w.window, b.x, b.y);
            SDL_SetWindowSize(w.window, b.w, b.h);
        }
        if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            set_window_shape_hint(w, true);
            return;
        }
    } else {
        SDL_SetWindowFullscreen(w.window, 0);
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowSize(w.window, w.base.windowed_width, w.base.windowed_height);
        SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    w.base.fullscreen = on;
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    redraw_now(w.base);
}

}  // namespace

void handle_sdl_event(SdlWindow& w, const SDL_Event& e) {
    KeyEvent keys[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    KeyAction action = KeyAction::None;
    size_t n = translate_key_event(w.translator, e, keys, SDL_TEXTINPUTEVENT_TEXT_SIZE, &action);
    for (size_t i = 0; i < n; ++i) queue_key(w.base, keys[i]);
    if (action == KeyAction::ToggleFullscreen) set_fullscreen(w, !w.base.fullscreen);
    if (action == KeyAction::SaveScreenshot) save_screenshot(w.base);

    switch (e.type) {
    case SDL_QUIT: request_close(w.base); break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: request_close(w.base); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: update_present_interval(w); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: redraw_now(w.base); break;
        default: break;
        }
        break;
    case SDL_RENDER_DEVICE_RESET: {
        std::string error;
        if (w.path == DrawPath::Renderer && create_texture(w, error)) redraw_now(w.base);
        break;
    }
    default: break;
    }
}

void handle_sdl_events(void* driver, WindowBase&) {
    SdlWindow& w = *static_cast<SdlWindow*>(driver);
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_sdl_event(w, e);
}

void wait_sdl_events(void* driver, WindowBase& base, int ms) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms)) {
        handle_sdl_event(*static_cast<SdlWindow*>(driver), e);
        handle_sdl_events(driver, base);
    }
}
