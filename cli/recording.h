#pragma once
// The recorder in front of a backend (--record): every entry goes to the backend as before,
// and each show is also recorded at the program's own clock.
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/platform.h"
#include "files/gif_record.h"

struct RecordingPlatform {
    RecordState record;
    PlatformLayer layer;                // in front of the backend
    const ClockState* clock = nullptr;  // the clock it reads
    int32_t last_reading = -1;          // hundredths of the day
    int64_t now = 0;                    // hundredths since the first reading, across midnight
};

// Puts the recorder (its file already open) in front of `platform`.
void record_platform(RecordingPlatform& recording, Platform& platform, const ClockState& clock);

// finish_recording at the clock's present reading.
bool finish_platform_recording(RecordingPlatform& recording, std::string& error);
