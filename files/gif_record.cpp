#include "files/gif_record.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/safe_output.h"
#include "gfx/palette.h"
#include "gfx/screen.h"

namespace {

constexpr size_t picture_bytes = size_t(frame_width) * frame_height;
constexpr int64_t longest_delay = 65535;  // the GIF field's limit

void fail_with(RecordState& r, const std::string& what, int code) {
    const int saved_errno = r.write_errno;
    if (r.failed) return;
    r.failed = true;
    // A failed write or close is the system's doing ("No space left on device"), which giflib's
    // own words for it do not say.
    if ((code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_DISK_IS_FULL || code == E_GIF_ERR_CLOSE_FAILED) &&
        saved_errno != 0) {
        r.error = "cannot write the recording " + r.path + ": " + std::strerror(saved_errno);
        return;
    }
    const char* why = GifErrorString(code);
    r.error = "cannot write the recording " + r.path + ": " + what + (why ? std::string(": ") + why : "");
}

// giflib's writes, made here: its own stdio ones lose the system's reason for a failure.
int write_to_file(GifFileType* file, const GifByteType* bytes, int n) {
    auto& r = *static_cast<RecordState*>(file->UserData);
    int done = 0;
    while (done < n) {
        const ssize_t w = write(r.output.fd, bytes + done, size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (r.write_errno == 0) r.write_errno = w < 0 ? errno : EIO;
            break;
        }
        done += int(w);
    }
    return done;
}

ColorMapObject* make_colour_map(const uint8_t palette[16][3]) {
    Rgb rgb[16];
    palette_to_rgb(palette, rgb);
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = GifColorType{rgb[i].r, rgb[i].g, rgb[i].b};
    return GifMakeMapObject(16, colours);
}

bool write_header(RecordState& r, const uint8_t palette[16][3]) {
    ColorMapObject* map = make_colour_map(palette);
    if (!map) {
        fail_with(r, "out of memory", E_GIF_ERR_NOT_ENOUGH_MEM);
        return false;
    }
    EGifSetGifVersion(r.file, true);
    // Colour resolution 6: the palette has 6-bit levels.
    const bool ok = EGifPutScreenDesc(r.file, frame_width, frame_height, 6, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) {
        fail_with(r, "the screen", r.file->Error);
        return false;
    }
    // Loop forever.
    static const GifByteType netscape[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(r.file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(r.file, sizeof netscape, netscape) != GIF_OK ||
        EGifPutExtensionBlock(r.file, sizeof loop, loop) != GIF_OK || EGifPutExtensionTrailer(r.file) != GIF_OK) {
        fail_with(r, "the loop extension", r.file->Error);
        return false;
    }
    std::memcpy(r.global_palette, palette, sizeof r.global_palette);
    return true;
}

bool same_palette(const uint8_t a[16][3], const uint8_t b[16][3]) { return std::memcmp(a, b, 48) == 0; }

// The rectangle where `a` and `b` differ, searched within `within` (they are equal outside
// it); false when they are equal.
bool changed_rect(const uint8_t* a, const uint8_t* b, const Rect& within, int& x0, int& y0, int& x1, int& y1) {
    if (rect_empty(within)) return false;
    const int left = within.x0, width = rect_width(within);
    auto row_differs = [&](int y) {
        return std::memcmp(a + y * frame_width + left, b + y * frame_width + left, size_t(width)) != 0;
    };
    y0 = within.y0;
    while (y0 <= within.y1 && !row_differs(y0)) ++y0;
    if (y0 > within.y1) return false;
    y1 = within.y1;
    while (!row_differs(y1)) --y1;
    x0 = within.x1;
    x1 = within.x0;
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* ra = a + y * frame_width;
        const uint8_t* rb = b + y * frame_width;
        int l = within.x0;
        while (l < x0 && ra[l] == rb[l]) ++l;
        x0 = std::min(x0, l);
        int h = within.x1;
        while (h > x1 && ra[h] == rb[h]) --h;
        x1 = std::max(x1, h);
    }
    return true;
}

void copy_rect(uint8_t* to, const uint8_t* from, const Rect& rect) {
    if (rect_empty(rect)) return;
    const size_t width = size_t(rect_width(rect));
    for (int y = rect.y0; y <= rect.y1; ++y)
        std::memcpy(to + y * frame_width + rect.x0, from + y * frame_width + rect.x0, width);
}

// The pending picture as the next GIF frame, shown for `delay` hundredths.
void write_pending(RecordState& r, int64_t delay) {
    if (r.failed) return;
    const bool first = r.frames_written == 0;
    if (first && !write_header(r, r.pending_palette)) return;
    int x0 = 0, y0 = 0, x1 = frame_width - 1, y1 = frame_height - 1;
    if (!first && same_palette(r.pending_palette, r.written_palette) &&
        !changed_rect(r.pending.data(), r.written.data(), r.unwritten, x0, y0, x1, y1))
        x1 = x0 = y1 = y0 = 0;  // no change: a frame still needs one pixel
    GraphicsControlBlock gcb;
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = int(std::clamp<int64_t>(delay, 0, longest_delay));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    ColorMapObject* local = nullptr;
    if (!same_palette(r.pending_palette, r.global_palette)) {
        local = make_colour_map(r.pending_palette);
        if (!local) {
            fail_with(r, "out of memory", E_GIF_ERR_NOT_ENOUGH_MEM);
            return;
        }
    }
    const int width = x1 - x0 + 1;
    bool ok = EGifPutExtension(r.file, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
              EGifPutImageDesc(r.file, x0, y0, width, y1 - y0 + 1, false, local) == GIF_OK;
    if (local) GifFreeMapObject(local);
    // giflib keeps its own copy of a frame's colour map and, at a later frame without one,
    // lets go of that copy without freeing it. It is written by now: free it here.
    if (r.file->Image.ColorMap) {
        GifFreeMapObject(r.file->Image.ColorMap);
        r.file->Image.ColorMap = nullptr;
    }
    GifPixelType line[frame_width];
    for (int y = y0; ok && y <= y1; ++y) {
        const uint8_t* src = r.pending.data() + y * frame_width + x0;
        for (int x = 0; x < width; ++x) line[x] = src[x] & 15;
        ok = EGifPutLine(r.file, line, width) == GIF_OK;
    }
    if (!ok) {
        fail_with(r, "a frame", r.file->Error);
        return;
    }
    ++r.frames_written;
    // Outside this rectangle the two pictures are already equal.
    copy_rect(r.written.data(), r.pending.data(), Rect{x0, y0, x1, y1});
    std::memcpy(r.written_palette, r.pending_palette, sizeof r.written_palette);
    r.unwritten = Rect{};
}

// The screen as the pending picture; `changed` holds every pixel where they differ.
void take_pending(RecordState& r, const ScreenState& screen, const Rect& changed) {
    copy_rect(r.pending.data(), screen.frame.pixels, changed);
    unite(r.unwritten, changed);
    std::memcpy(r.pending_palette, screen.palette, sizeof r.pending_palette);
}

bool same_as_pending(const RecordState& r, const ScreenState& screen, const Rect& changed) {
    if (!same_palette(r.pending_palette, screen.palette)) return false;
    if (rect_empty(changed)) return true;
    const size_t width = size_t(rect_width(changed));
    for (int y = changed.y0; y <= changed.y1; ++y)
        if (std::memcmp(r.pending.data() + y * frame_width + changed.x0,
                        screen.frame.pixels + y * frame_width + changed.x0, width) != 0)
            return false;
    return true;
}

}  // namespace

bool open_recording(RecordState& r, const std::string& path, std::string& error) {
    r.path = path;
    // Opened here rather than by giflib, which would make the file readable by its owner only.
    if (!open_output(r.output, path, error)) {
        error = "cannot write the recording " + path + ": " + error;
        return false;
    }
    int code = 0;
    r.file = EGifOpen(&r, write_to_file, &code);
    if (!r.file) {
        discard_output(r.output, false);
        const char* why = GifErrorString(code);
        error = "cannot write the recording " + path + (why ? std::string(": ") + why : "");
        return false;
    }
    r.written.assign(picture_bytes, 0);
    r.pending.assign(picture_bytes, 0);
    return true;
}

void record_picture(RecordState& r, const ScreenState& screen, const Rect& changed, int64_t hundredths) {
    if (!r.file || r.failed) return;
    if (!r.has_pending) {
        take_pending(r, screen, Rect{0, 0, frame_width - 1, frame_height - 1});
        r.pending_start = hundredths;
        r.has_pending = true;
        return;
    }
    // Within the picture, however a caller counted it.
    const Rect within{std::max(changed.x0, 0), std::max(changed.y0, 0), std::min(changed.x1, frame_width - 1),
                      std::min(changed.y1, frame_height - 1)};
    if (hundredths - r.pending_start < min_frame_hundredths) {
        take_pending(r, screen, within);
        return;
    }
    if (same_as_pending(r, screen, within)) return;
    write_pending(r, hundredths - r.pending_start);
    take_pending(r, screen, within);
    r.pending_start = hundredths;
}

bool finish_recording(RecordState& r, int64_t hundredths, std::string& error) {
    if (r.file) {
        if (r.has_pending) write_pending(r, std::max(hundredths - r.pending_start, min_frame_hundredths));
        r.has_pending = false;
        // Not even one frame: still a valid picture, of the black screen.
        if (!r.failed && r.frames_written == 0) {
            uint8_t black[16][3] = {};
            if (write_header(r, black)) {
                GifPixelType line[1] = {0};
                if (EGifPutImageDesc(r.file, 0, 0, 1, 1, false, nullptr) != GIF_OK ||
                    EGifPutLine(r.file, line, 1) != GIF_OK)
                    fail_with(r, "a frame", r.file->Error);
            }
        }
        int code = 0;
        if (EGifCloseFile(r.file, &code) != GIF_OK) fail_with(r, "closing", code);
        r.file = nullptr;
        if (r.failed) {
            discard_output(r.output, false);
        } else if (std::string why; !commit_output(r.output, false, why)) {
            r.failed = true;
            r.error = "cannot write the recording " + r.path + ": " + why;
        }
    }
    if (r.failed) error = r.error;
    return !r.failed;
}

void discard_recording(RecordState& r) {
    if (!r.file) return;
    int code = 0;
    EGifCloseFile(r.file, &code);
    r.file = nullptr;
    discard_output(r.output, false);
}
