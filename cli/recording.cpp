#include "cli/recording.h"

#include "platform/system.h"

namespace {

RecordingPlatform& recording_of(void* context) { return *static_cast<RecordingPlatform*>(layer_of(context).owner); }

}  // namespace

void record_platform(RecordingPlatform& r, Platform& platform) {
    r.record.write_some = write_giving_way;
    Platform own;
    own.show = [](void* c, const ScreenState& screen, const ChangedParts& changed, int64_t hundredths) {
        RecordingPlatform& recording = recording_of(c);
        recording.layer.inner.show(recording.layer.inner.context, screen, changed, hundredths);
        if (recording.record.open) record_picture(recording.record, screen, changed, hundredths);
    };
    platform = layered(r.layer, platform, own, &r);
}

bool finish_platform_recording(RecordingPlatform& r, int64_t hundredths, std::string& error) {
    return finish_recording(r.record, hundredths, error);
}
