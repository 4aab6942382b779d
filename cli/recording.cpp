#include "cli/recording.h"

#include "platform/system.h"

namespace {

RecordingPlatform& recording_of(void* context) { return *static_cast<RecordingPlatform*>(context); }

// The clock in hundredths, counted on across midnight. A real clock set back by less than
// half a day is taken as no time passing.
int64_t read_clock(RecordingPlatform& r) {
    const int32_t reading = clock_hundredths(*r.clock, r.inner);
    if (r.last_reading >= 0) {
        int32_t step = reading - r.last_reading;
        if (step < -hundredths_per_day / 2) step += hundredths_per_day;
        if (step > 0) r.now += step;
    }
    r.last_reading = reading;
    return r.now;
}

}  // namespace

void record_platform(RecordingPlatform& r, Platform& platform, const ClockState& clock) {
    complete_platform(platform);
    r.inner = platform;
    r.clock = &clock;
    r.record.write_some = write_giving_way;
    Platform p;
    p.context = &r;
    p.input_redirected = r.inner.input_redirected;
    p.time_of_day = [](void* c) { return recording_of(c).inner.time_of_day(recording_of(c).inner.context); };
    p.wait = [](void* c, double seconds) { recording_of(c).inner.wait(recording_of(c).inner.context, seconds); };
    p.take_key = [](void* c, KeyEvent* key) {
        return recording_of(c).inner.take_key(recording_of(c).inner.context, key);
    };
    p.read_input_byte = [](void* c) { return recording_of(c).inner.read_input_byte(recording_of(c).inner.context); };
    p.show = [](void* c, const ScreenState& screen, const Rect& changed) {
        RecordingPlatform& recording = recording_of(c);
        recording.inner.show(recording.inner.context, screen, changed);
        if (recording.record.open) record_picture(recording.record, screen, changed, read_clock(recording));
    };
    p.console_write = [](void* c, std::string_view text) {
        recording_of(c).inner.console_write(recording_of(c).inner.context, text);
    };
    p.console_clear = [](void* c) { recording_of(c).inner.console_clear(recording_of(c).inner.context); };
    platform = p;
}

bool finish_platform_recording(RecordingPlatform& r, std::string& error) {
    const int64_t now = r.record.open && r.clock ? read_clock(r) : r.now;
    return finish_recording(r.record, now, error);
}
