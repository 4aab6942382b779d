#pragma once
// The Platform entries that every display module fills alike, written once. A display is
// drawn over the host's console (platform/module_abi.h): its clock, its redirected input and
// its text screen are the console's, reached through the HostServices its record keeps as
// `host`. What a display does itself is only its show, its wait and key poll (which give its
// own events their turn first), its turn while redirected input is waited for, and, for one
// that must give the screen back before text is written, its text screen.
#include <cstddef>

#include "core/platform.h"
#include "platform/module_abi.h"

// `own`'s entries for `display` (a record with a `HostServices host`), completed: the
// context; input_redirected, the console's; the console's time of day; the next redirected
// byte, waited for by the console with `serve` called between polls (HostServices
// wait_input_byte); and console_write and console_clear, where `own` leaves them null, the
// console's.
template <int (*serve)(void* context, InputWait* wait), class Display>
Platform console_display_platform(Display* display, Platform own) {
    own.context = display;
    own.input_redirected = display->host.input_redirected;
    own.time_of_day = [](void* c) {
        const HostServices& h = static_cast<Display*>(c)->host;
        return h.time_of_day(h.console);
    };
    own.read_input_byte = [](void* c) {
        const HostServices& h = static_cast<Display*>(c)->host;
        return h.wait_input_byte(h.console, c, serve);
    };
    if (!own.console_write)
        own.console_write = [](void* c, const char* utf8, size_t n) {
            const HostServices& h = static_cast<Display*>(c)->host;
            h.console_write(h.console, utf8, n);
        };
    if (!own.console_clear)
        own.console_clear = [](void* c) {
            const HostServices& h = static_cast<Display*>(c)->host;
            h.console_clear(h.console);
        };
    return own;
}
