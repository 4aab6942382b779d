#include "cli/recording.h"

#include "platform/system.h"

namespace {

RecordingPlatform& recording_of(void* context) { return *static_cast<RecordingPlatform*>(layer_of(context).owner); }

// The clock in hundredths, counted on across midnight. A real clock set back by less than
// half a day is taken as no time passing.
int64_t read_clock(RecordingPlatform& r) {
    const int32_t reading = clock_hundredths(*r.clock, r.layer.inner);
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
    r.clock = &clock;
    r.record.write_some = write_giving_way;
    Platform own;
    own.show = [](void* c, const ScreenState& screen, const ChangedParts& changed) {
        RecordingPlatform& recording = recording_of(c);
        recording.layer.inner.show(recording.layer.inner.context, screen, changed);
        if (recording.record.open) record_picture(recording.record, screen, changed, read_clock(recording));
    };
    platform = layered(r.layer, platform, own, &r);
}

bool finish_platform_recording(RecordingPlatform& r, std::string& error) {
    const int64_t now = r.record.open && r.clock ? read_clock(r) : r.now;
    return finish_recording(r.record, now, error);
}
