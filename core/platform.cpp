#include "core/platform.h"

void complete_platform(Platform& p) {
    if (!p.time_of_day) p.time_of_day = [](void*) { return TimeOfDay{0, 0, 0, 0}; };
    if (!p.wait) p.wait = [](void*, double) {};
    if (!p.take_key) p.take_key = [](void*, KeyEvent*) { return KeyResult::None; };
    if (!p.read_input_byte) p.read_input_byte = [](void*) { return -1; };
    if (!p.show) p.show = [](void*, const ScreenState&, const Rect&) {};
    if (!p.console_write) p.console_write = [](void*, const char*, size_t) {};
    if (!p.console_clear) p.console_clear = [](void*) {};
}
