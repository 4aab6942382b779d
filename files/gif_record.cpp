#include "files/gif_record.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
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
        const ssize_t w = r.write_some ? r.write_some(r.output.fd, bytes + done, size_t(n - done))
                                       : write(r.output.fd, bytes + done, size_t(n - done));
        if (w < 0 && errno == EINTR && !r.write_some) continue;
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

// Widens x0..y1 to every pixel where `a` and `b` differ within `within`; false when they are
// equal there.
bool unite_changes(const uint8_t* a, const uint8_t* b, const Rect& within, int& x0, int& y0, int& x1, int& y1) {
    if (rect_empty(within)) return false;
    const int left = within.x0, width = rect_width(within);
    auto row_differs = [&](int y) {
        return std::memcmp(a + y * frame_width + left, b + y * frame_width + left, size_t(width)) != 0;
    };
    int top = within.y0;
    while (top <= within.y1 && !row_differs(top)) ++top;
    if (top > within.y1) return false;
    int bottom = within.y1;
    while (!row_differs(bottom)) --bottom;
    y0 = std::min(y0, top);
    y1 = std::max(y1, bottom);
    // Columns already inside x0..x1 need no look.
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* ra = a + y * frame_width;
        const uint8_t* rb = b + y * frame_width;
        int l = within.x0;
        while (l < x0 && l <= within.x1 && ra[l] == rb[l]) ++l;
        if (l <= within.x1) x0 = std::min(x0, l);
        int h = within.x1;
        while (h > x1 && h >= within.x0 && ra[h] == rb[h]) --h;
        if (h >= within.x0) x1 = std::max(x1, h);
    }
    return true;
}

void copy_rect(uint8_t* to, const uint8_t* from, const Rect& rect) {
    if (rect_empty(rect)) return;
    const size_t width = size_t(rect_width(rect));
    for (int y = rect.y0; y <= rect.y1; ++y)
        std::memcpy(to + y * frame_width + rect.x0, from + y * frame_width + rect.x0, width);
}

bool contains(const Rect& outer, const Rect& inner) {
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

// Overlapping or touching.
bool meets(const Rect& a, const Rect& b) {
    return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
}

int64_t area(const Rect& r) { return int64_t(rect_width(r)) * rect_height(r); }

void add_unwritten(RecordState& r, const Rect& part) {
    for (int i = 0; i < r.unwritten_count; ++i)
        if (contains(r.unwritten[i], part)) return;
    for (int i = 0; i < r.unwritten_count; ++i) {
        if (meets(r.unwritten[i], part)) {
            unite(r.unwritten[i], part);
            return;
        }
    }
    if (r.unwritten_count < record_parts) {
        r.unwritten[r.unwritten_count++] = part;
        return;
    }
    int best = 0;
    int64_t best_growth = INT64_MAX;
    for (int i = 0; i < r.unwritten_count; ++i) {
        Rect joined = r.unwritten[i];
        unite(joined, part);
        const int64_t growth = area(joined) - area(r.unwritten[i]);
        if (growth < best_growth) best_growth = growth, best = i;
    }
    unite(r.unwritten[best], part);
}

// The pending picture as the next GIF frame, shown for `delay` hundredths.
void write_pending(RecordState& r, int64_t delay) {
    if (r.failed) return;
    const bool first = r.frames_written == 0;
    if (first && !write_header(r, r.pending_palette)) return;
    int x0 = 0, y0 = 0, x1 = frame_width - 1, y1 = frame_height - 1;
    if (!first && same_palette(r.pending_palette, r.written_palette)) {
        x0 = y0 = INT_MAX;
        x1 = y1 = INT_MIN;
        bool changed = false;
        for (int i = 0; i < r.unwritten_count; ++i)
            changed = unite_changes(r.pending.data(), r.written.data(), r.unwritten[i], x0, y0, x1, y1) || changed;
        if (!changed) x1 = x0 = y1 = y0 = 0;  // no change: a frame still needs one pixel
    }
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
    // Outside these parts the two pictures are already equal.
    for (int i = 0; i < r.unwritten_count; ++i) copy_rect(r.written.data(), r.pending.data(), r.unwritten[i]);
    std::memcpy(r.written_palette, r.pending_palette, sizeof r.written_palette);
    r.unwritten_count = 0;
}

// The parts of a show, within the picture: the frame buffer's own when they make up
// `changed`, else `changed` itself, as a caller counted it.
int show_parts(const ScreenState& screen, const Rect& changed, Rect parts[1 + dirty_cell_parts]) {
    const FrameBuffer& fb = screen.frame;
    Rect joined;
    for (int i = 0; i < fb.taken_count; ++i) unite(joined, fb.taken[i]);
    const bool own = fb.taken_count > 0 && joined == changed;
    int n = 0;
    for (int i = 0; i < (own ? fb.taken_count : 1); ++i) {
        const Rect& c = own ? fb.taken[i] : changed;
        const Rect within{std::max(c.x0, 0), std::max(c.y0, 0), std::min(c.x1, frame_width - 1),
                          std::min(c.y1, frame_height - 1)};
        if (!rect_empty(within)) parts[n++] = within;
    }
    return n;
}

// The screen as the pending picture; `parts` hold every pixel where they differ.
void take_pending(RecordState& r, const ScreenState& screen, const Rect* parts, int count) {
    for (int i = 0; i < count; ++i) {
        copy_rect(r.pending.data(), screen.frame.pixels, parts[i]);
        add_unwritten(r, parts[i]);
    }
    std::memcpy(r.pending_palette, screen.palette, sizeof r.pending_palette);
}

bool same_as_pending(const RecordState& r, const ScreenState& screen, const Rect* parts, int count) {
    if (!same_palette(r.pending_palette, screen.palette)) return false;
    for (int i = 0; i < count; ++i) {
        const Rect& part = parts[i];
        const size_t width = size_t(rect_width(part));
        for (int y = part.y0; y <= part.y1; ++y)
            if (std::memcmp(r.pending.data() + y * frame_width + part.x0,
                            screen.frame.pixels + y * frame_width + part.x0, width) != 0)
                return false;
    }
    return true;
}

}  // namespace

bool open_recording(RecordState& r, const std::string& path, std::string& error) {
    r.path = path;
    // Taken before the new file exists: running out of memory then leaves nothing behind.
    r.written.assign(picture_bytes, 0);
    r.pending.assign(picture_bytes, 0);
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
    return true;
}

void record_picture(RecordState& r, const ScreenState& screen, const Rect& changed, int64_t hundredths) {
    if (!r.file || r.failed) return;
    if (!r.has_pending) {
        const Rect whole{0, 0, frame_width - 1, frame_height - 1};
        take_pending(r, screen, &whole, 1);
        r.pending_start = hundredths;
        r.has_pending = true;
        return;
    }
    Rect parts[1 + dirty_cell_parts];
    const int count = show_parts(screen, changed, parts);
    if (hundredths - r.pending_start < min_frame_hundredths) {
        take_pending(r, screen, parts, count);
        return;
    }
    if (same_as_pending(r, screen, parts, count)) return;
    write_pending(r, hundredths - r.pending_start);
    take_pending(r, screen, parts, count);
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
        const bool closed = EGifCloseFile(r.file, &code) == GIF_OK;
        r.file = nullptr;
        if (!closed) fail_with(r, "closing", code);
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
    if (r.file) {
        int code = 0;
        EGifCloseFile(r.file, &code);
        r.file = nullptr;
    }
    discard_output(r.output, false);
}
