// SDL's events: keys into the queue, the window's own keys (full screen, PrtSc), close
// requests, and the redraws that exposes, resizes and device resets ask for.
#include <sys/stat.h>
#include <time.h>

#include <ctime>
#include <new>
#include <string>

#include "files/png_file.h"
#include "platform/system.h"
#include "platform/window/window_internal.h"

namespace {

// `limit` below the ring's size keeps the last place for a close request's Esc.
void queue_key(KeyQueue& q, KeyEvent key, size_t limit) {
    if (q.count >= limit || q.count >= q.room) return;
    q.ring[(q.first + q.count) % q.room] = key;
    ++q.count;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void write_screenshot(WindowState& w) {
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "korvell-%Y%m%d-%H%M%S", &local);
    std::string stem = w.options.screenshot_dir.empty() ? std::string(name) : w.options.screenshot_dir + "/" + name;
    std::string path = stem + ".png";
    for (int n = 2; file_exists(path); ++n) path = stem + "-" + std::to_string(n) + ".png";
    std::string error;
    if (write_png(path, *w.screen, error))
        write_stderr(("korvell: saved " + path + "\n").c_str());
    else
        write_stderr(("korvell: " + error + "\n").c_str());
}

// A picture the run cannot save for lack of memory is said and the run goes on: the key
// is the user's, not the program's, and nothing may leave the module as an exception.
void save_screenshot(WindowState& w) {
    if (!w.screen) return;
    try {
        write_screenshot(w);
    } catch (const std::bad_alloc&) {
        write_stderr("korvell: out of memory for the screenshot\n");
    }
}

void set_fullscreen(WindowState& w, bool on) {
    if (on) {
        // Without a window manager nobody resizes the window for full screen: cover the
        // screen ourselves; with one, this is the size full screen gives anyway.
        SDL_Rect b = display_bounds(w);
        if (b.w > 0) {
            SDL_SetWindowBordered(w.window, SDL_FALSE);
            SDL_SetWindowPosition(w.window, b.x, b.y);
            SDL_SetWindowSize(w.window, b.w, b.h);
        }
        if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    } else {
        SDL_SetWindowFullscreen(w.window, 0);
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowSize(w.window, w.windowed_width, w.windowed_height);
        SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    w.fullscreen = on;
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    redraw_now(w);
}

void request_close(WindowState& w) {
    if (w.close_requested) return;
    w.close_requested = true;
    // Ends the program as any key that is no command does; it has the queue's last place.
    queue_key(w.keys, KeyEvent{27, 1}, w.keys.room);
}

}  // namespace

bool take_queued_key(KeyQueue& q, KeyEvent& key) {
    if (q.count == 0) return false;
    key = q.ring[q.first];
    q.first = (q.first + 1) % q.room;
    --q.count;
    return true;
}

void handle_event(WindowState& w, const SDL_Event& e) {
    // A foreign window's keyboard and its closing are its owner's (a screensaver daemon's, or
    // its settings dialog's): none of them is ours.
    if (!w.foreign) {
        KeyEvent keys[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        WindowKeyAction action = WindowKeyAction::None;
        size_t n = translate_key_event(w.translator, e, keys, SDL_TEXTINPUTEVENT_TEXT_SIZE, &action);
        for (size_t i = 0; i < n; ++i) queue_key(w.keys, keys[i], key_queue_limit);
        if (action == WindowKeyAction::ToggleFullscreen) set_fullscreen(w, !w.fullscreen);
        if (action == WindowKeyAction::SaveScreenshot) save_screenshot(w);
    }

    switch (e.type) {
    case SDL_QUIT:
        if (!w.foreign) request_close(w);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!w.foreign) request_close(w);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: update_present_interval(w); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: redraw_now(w); break;
        default: break;
        }
        break;
    case SDL_RENDER_DEVICE_RESET: {
        std::string error;
        if (w.path == DrawPath::Renderer && create_texture(w, error)) redraw_now(w);
        break;
    }
    default: break;
    }
}

void handle_pending_events(WindowState& w) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(w, e);
}
