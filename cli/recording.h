#pragma once
// The recorder in front of a backend (--record): every entry goes to the backend as before,
// and each show is also recorded, at the time the show hands over (the program's clock,
// counted on across midnight: core/clock.h).
#include <cstdint>
#include <string>

#include "core/platform.h"
#include "files/gif_record.h"

struct RecordingPlatform {
    RecordState record;
    PlatformLayer layer;  // in front of the backend
};

// Puts the recorder (its file already open) in front of `platform`.
void record_platform(RecordingPlatform& recording, Platform& platform);

// finish_recording: the last frame lasts until `hundredths` (the run's time, as the shows had).
bool finish_platform_recording(RecordingPlatform& recording, int64_t hundredths, std::string& error);
