#include "core/platform.h"

void complete_platform(Platform& p) {
    if (!p.time_of_day) p.time_of_day = [](void*) { return TimeOfDay{0, 0, 0, 0}; };
    if (!p.wait) p.wait = [](void*, double) {};
    if (!p.take_key) p.take_key = [](void*, KeyEvent*) { return KeyResult::None; };
    if (!p.read_input_byte) p.read_input_byte = [](void*) { return -1; };
    if (!p.show) p.show = [](void*, const ScreenState&, const ChangedParts&, int64_t) {};
    if (!p.leave_picture) p.leave_picture = [](void*) {};
    if (!p.console_write) p.console_write = [](void*, const char*, size_t) {};
    if (!p.console_clear) p.console_clear = [](void*) {};
}

namespace {

const Platform& inner_of(void* context) { return layer_of(context).inner; }

}  // namespace

Platform layered(PlatformLayer& layer, Platform inner, const Platform& overrides, void* owner) {
    complete_platform(inner);
    layer.inner = inner;
    layer.owner = owner;
    Platform p = overrides;
    p.context = &layer;
    p.input_redirected = inner.input_redirected;
    p.stop_requested = inner.stop_requested;
    if (!p.time_of_day) p.time_of_day = [](void* c) { return inner_of(c).time_of_day(inner_of(c).context); };
    if (!p.wait) p.wait = [](void* c, double seconds) { inner_of(c).wait(inner_of(c).context, seconds); };
    if (!p.take_key) p.take_key = [](void* c, KeyEvent* key) { return inner_of(c).take_key(inner_of(c).context, key); };
    if (!p.read_input_byte)
        p.read_input_byte = [](void* c) { return inner_of(c).read_input_byte(inner_of(c).context); };
    if (!p.show)
        p.show = [](void* c, const ScreenState& screen, const ChangedParts& changed, int64_t hundredths) {
            inner_of(c).show(inner_of(c).context, screen, changed, hundredths);
        };
    if (!p.leave_picture) p.leave_picture = [](void* c) { inner_of(c).leave_picture(inner_of(c).context); };
    if (!p.console_write)
        p.console_write = [](void* c, const char* utf8, size_t n) {
            inner_of(c).console_write(inner_of(c).context, utf8, n);
        };
    if (!p.console_clear) p.console_clear = [](void* c) { inner_of(c).console_clear(inner_of(c).context); };
    return p;
}
