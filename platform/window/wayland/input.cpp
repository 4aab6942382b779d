// The user coming back to an overlay: a key pressed, a button, a wheel, the pointer moved.
// What is already held when the overlay takes the keyboard, and the pointer's arrival when
// the overlay appears under it, are no one's doing and end nothing.
#include <unistd.h>

#include <algorithm>

#include "platform/window/wayland/wayland_layers.h"

namespace {

LayerSeat& seat_of(void* data) { return *static_cast<LayerSeat*>(data); }
void user_back(void* data) { seat_of(data).layers->user_back = true; }

void on_keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }

void on_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) user_back(data);
}

const wl_keyboard_listener keyboard_listener = {
    on_keymap,
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    on_key,
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

void on_enter(void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    LayerSeat& s = seat_of(data);
    s.x = x, s.y = y;
}

// A compositor may report the pointer again where it already is (when surfaces change
// under it): only a move is the user's.
void on_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    LayerSeat& s = seat_of(data);
    if (x != s.x || y != s.y) user_back(data);
}

void on_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) user_back(data);
}

const wl_pointer_listener pointer_listener = {
    on_enter,
    [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    on_motion,
    on_button,
    [](void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) { user_back(data); },
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
};

void on_capabilities(void* data, wl_seat* seat, uint32_t caps) {
    LayerSeat& s = seat_of(data);
    const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD, pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !s.keyboard) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &keyboard_listener, &s);
    } else if (!keyboard && s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
    if (pointer && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &pointer_listener, &s);
    } else if (!pointer && s.pointer) {
        wl_pointer_destroy(s.pointer);
        s.pointer = nullptr;
    }
}

const wl_seat_listener seat_listener = {on_capabilities, [](void*, wl_seat*, const char*) {}};

}  // namespace

void add_seat(WaylandLayers& l, uint32_t name, uint32_t version) {
    auto s = std::make_unique<LayerSeat>();
    s->layers = &l;
    // 5 has the pointer's frames; nothing later is needed.
    s->seat = static_cast<wl_seat*>(wl_registry_bind(l.registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(s->seat, &seat_listener, s.get());
    l.seats.push_back(std::move(s));
}

void destroy_seat(LayerSeat& s) {
    if (s.keyboard) wl_keyboard_destroy(s.keyboard);
    if (s.pointer) wl_pointer_destroy(s.pointer);
    if (s.seat) wl_seat_destroy(s.seat);
    s.keyboard = nullptr, s.pointer = nullptr, s.seat = nullptr;
}
