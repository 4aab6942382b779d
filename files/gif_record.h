#pragma once
// --record: the run as an animated GIF or a lossless animated WebP (by the file's name,
// files/record_format.h), 640x480 with the 16-colour palette in force.
//
// One frame per shown picture, each lasting until the next show by the program's own
// clock, as each show hands it over (the run's time, core/clock.h): the simulated hundredths
// with --start-time, else the platform's time of day read at the show. Both count whole
// hundredths, as GIF delays do, and each delay is the difference of two absolute readings,
// so the delays add up to the run's time with nothing lost to rounding.
//
// Two rules keep the file small and playable:
// - A picture shown less than min_frame_hundredths after the frame it would follow is not
//   a frame of its own: the next picture replaces it and that frame starts when it would
//   have. (Browsers play delays of 0 and 1 hundredth as a tenth of a second, so shorter
//   frames would slow the recording down; a run without pauses records at most 50 frames a
//   second, and a simulated one, whose clock stands still without pauses, a single frame.)
// - A show that changes nothing lengthens the frame before it.
//
// Each frame stores only the rectangle that differs from the picture before it, found by
// comparing the pixels. Only the parts each show says changed are copied and compared, each
// part apart (the status in one corner and the object in the middle would make one rectangle
// of a third of the picture): at delay 0 a frame changes a few thousand pixels, and copying
// and comparing whole pictures made a recorded run twenty times as long as one without.
// Pictures merged into one frame are only copied; they are compared once, when the frame is
// written.
// Frames are never disposed, and the animation loops forever. A GIF frame is coded by
// files/gif_encoder.h, which writes the pixels inside its rectangle that look as before as a
// transparent index; a WebP frame is the whole picture, and libwebp finds what changed.
//
// The file's bytes go out in writes of at least write_chunk bytes (a WebP file all at the
// end), not one per code block.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/rect.h"
#include "files/gif_encoder.h"
#include "files/record_format.h"
#include "files/safe_output.h"

struct ScreenState;
struct WebpWriter;

constexpr int64_t min_frame_hundredths = 2;
constexpr size_t write_chunk = 64 * 1024;

struct RecordState {
    bool open = false;  // between open_recording and finish_recording
    RecordFormat format = RecordFormat::Gif;
    GifEncoder gif;
    uint8_t order[16] = {};          // where each palette index stands in the GIF's tables
    std::vector<uint8_t> out;        // GIF bytes not yet written
    WebpWriter* webp = nullptr;      // the WebP encoder, with every frame so far
    std::vector<uint32_t> argb;      // the WebP frame: the pending picture in colours
    int64_t written_hundredths = 0;  // the written frames' durations added up
    OutputFile output;               // the new file, put in place when the recording is finished
    std::string path;
    bool failed = false;
    std::string error;    // the first failure, once failed
    int write_errno = 0;  // the system's reason for the first failed write
    // One write(2) of the file's bytes; the command line's gives way to a stop signal (a FIFO
    // whose reader stopped must not hold the run). None: write(2), again after interruptions.
    ssize_t (*write_some)(int fd, const void* data, size_t n) = nullptr;

    // The picture a player shows after the frames written so far.
    std::vector<uint8_t> written;
    uint8_t written_palette[16][3] = {};
    uint8_t global_palette[16][3] = {};
    long frames_written = 0;

    // The last picture shown, not yet written: its length is known only at the next show.
    std::vector<uint8_t> pending;
    uint8_t pending_palette[16][3] = {};
    bool has_pending = false;
    int64_t pending_start = 0;
    // Where `pending` can differ from `written`: the changes shown since the last frame.
    ChangedParts unwritten;
};

// Creates the new file (it replaces the one at `path` once finished), a WebP one for a name
// ending in .webp, else a GIF; false, with a message in `error`, when it cannot.
bool open_recording(RecordState& record, const std::string& path, std::string& error);

// A shown picture at `hundredths` (never decreasing), its pixels changed only within the
// `changed` parts since the picture recorded before it (the first is taken whole); each part
// is taken apart.
void record_picture(RecordState& record, const ScreenState& screen, const ChangedParts& changed, int64_t hundredths);

// Writes the last frame, lasting until `hundredths`, and closes the file; false, with a
// message in `error`, when anything of the recording could not be written. Idempotent.
bool finish_recording(RecordState& record, int64_t hundredths, std::string& error);

// Closes and removes the new file, for a run that never started: `path` stays as it was.
void discard_recording(RecordState& record);
