#include "files/gif_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "files/safe_output.h"
#include "files/webp_writer.h"
#include "gfx/palette.h"
#include "gfx/screen.h"

namespace {

constexpr size_t picture_bytes = size_t(frame_width) * frame_height;
constexpr int64_t longest_delay = 65535;  // the GIF field's limit
// The largest frame's codes (12 bits a pixel at worst) and a chunk not yet written: the
// buffer never grows during a run, so a recording can be finished without memory.
constexpr size_t out_capacity = picture_bytes * 2 + write_chunk;

void fail_with(RecordState& r, const std::string& what) {
    if (r.failed) return;
    r.failed = true;
    // A failed write is the system's doing ("No space left on device").
    if (r.write_errno != 0) {
        r.error = "cannot write the recording " + r.path + ": " + std::strerror(r.write_errno);
        return;
    }
    r.error = "cannot write the recording " + r.path + ": " + what;
}

// Writes all of `bytes`; false, with the system's reason kept, when it cannot.
bool write_to_file(RecordState& r, const uint8_t* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = r.write_some ? r.write_some(r.output.fd, bytes + done, n - done)
                                       : write(r.output.fd, bytes + done, n - done);
        if (w < 0 && errno == EINTR && !r.write_some) continue;
        if (w <= 0) {
            if (r.write_errno == 0) r.write_errno = w < 0 ? errno : EIO;
            fail_with(r, "a write failed");
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// The buffered GIF bytes written out, once there are a chunk's worth of them (or `all`).
void flush_out(RecordState& r, bool all) {
    if (r.failed || r.out.empty() || (!all && r.out.size() < write_chunk)) return;
    write_to_file(r, r.out.data(), r.out.size());
    r.out.clear();
}

void colours_of(const uint8_t palette[16][3], uint32_t out[16]) {
    Rgb rgb[16];
    palette_to_rgb(palette, rgb);
    for (int i = 0; i < 16; ++i) out[i] = pack_rgb(rgb[i]);
}

void write_header(RecordState& r, const uint8_t palette[16][3]) {
    if (r.format == RecordFormat::Gif) {
        // The colours in the order the first picture uses them most (black, then the
        // status's, usually): the indices a frame writes are then the lowest more often, and
        // its codes narrower.
        size_t count[16] = {};
        for (uint8_t p : r.pending) ++count[p & 15];
        uint8_t by_use[16];
        for (int i = 0; i < 16; ++i) by_use[i] = uint8_t(i);
        std::stable_sort(by_use, by_use + 16, [&](uint8_t a, uint8_t b) { return count[a] > count[b]; });
        for (int i = 0; i < 16; ++i) r.order[by_use[i]] = uint8_t(i);
        gif_put_header(r.out, frame_width, frame_height, palette, r.order);
    }
    std::memcpy(r.global_palette, palette, sizeof r.global_palette);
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

// Most parts a show hands are a few glyphs or a line's slope wide, so their rows are copied
// as a pair of overlapping words inline, the width's case chosen once for the whole part,
// rather than by a call into the library for every row.
template <size_t n>
inline void move_word(uint8_t* to, const uint8_t* from) {
    uint8_t word[n];
    std::memcpy(word, from, n);
    std::memcpy(to, word, n);
}

template <typename Row>
inline void each_row(uint8_t* to, const uint8_t* from, int rows, Row row) {
    for (int y = 0; y < rows; ++y, to += frame_width, from += frame_width) row(to, from);
}

// Each row as two words of n bytes, overlapping where the width is under 2n (n <= width).
template <size_t n>
inline void copy_rows_by(uint8_t* to, const uint8_t* from, int rows, size_t width) {
    each_row(to, from, rows, [&](uint8_t* t, const uint8_t* f) {
        move_word<n>(t, f);
        move_word<n>(t + width - n, f + width - n);
    });
}

void copy_rect(uint8_t* to, const uint8_t* from, const Rect& rect) {
    if (rect_empty(rect)) return;
    const size_t width = size_t(rect_width(rect));
    const int rows = rect_height(rect);
    const size_t start = size_t(rect.y0) * frame_width + size_t(rect.x0);
    to += start;
    from += start;
    if (width > 64)
        each_row(to, from, rows, [&](uint8_t* t, const uint8_t* f) { std::memcpy(t, f, width); });
    else if (width > 32)
        copy_rows_by<32>(to, from, rows, width);
    else if (width >= 16)
        copy_rows_by<16>(to, from, rows, width);
    else if (width >= 8)
        copy_rows_by<8>(to, from, rows, width);
    else if (width >= 4)
        copy_rows_by<4>(to, from, rows, width);
    else
        each_row(to, from, rows, [&](uint8_t* t, const uint8_t* f) {
            t[0] = f[0];
            t[width / 2] = f[width / 2];
            t[width - 1] = f[width - 1];
        });
}

// The pending picture as the next frame, shown for `delay` hundredths.
void write_pending(RecordState& r, int64_t delay) {
    if (r.failed) return;
    const bool first = r.frames_written == 0;
    if (first) write_header(r, r.pending_palette);
    delay = std::clamp<int64_t>(delay, 0, longest_delay);
    uint32_t colours[16], colours_before[16];
    colours_of(r.pending_palette, colours);
    colours_of(r.written_palette, colours_before);
    if (r.format == RecordFormat::Webp) {
        // The colours of the parts that changed; all of them at the first frame and when
        // the palette changed.
        const bool all = first || !same_palette(r.pending_palette, r.written_palette);
        auto paint = [&](const Rect& part) {
            for (int y = part.y0; y <= part.y1; ++y)
                for (int x = part.x0; x <= part.x1; ++x) {
                    const size_t i = size_t(y) * frame_width + size_t(x);
                    r.argb[i] = 0xFF000000u | colours[r.pending[i] & 15];
                }
        };
        if (all) {
            paint(Rect{0, 0, frame_width - 1, frame_height - 1});
        } else {
            for (int i = 0; i < r.unwritten.count; ++i) paint(r.unwritten.part[i]);
        }
        std::string why;
        if (!webp_add(*r.webp, r.argb.data(), r.written_hundredths * 10, why)) {
            fail_with(r, why);
            return;
        }
    } else {
        int x0 = 0, y0 = 0, x1 = frame_width - 1, y1 = frame_height - 1;
        if (!first) {
            x0 = y0 = INT_MAX;
            x1 = y1 = INT_MIN;
            bool changed = false;
            if (same_palette(r.pending_palette, r.written_palette)) {
                for (int i = 0; i < r.unwritten.count; ++i)
                    changed = unite_changes(r.pending.data(), r.written.data(), r.unwritten.part[i], x0, y0, x1, y1) ||
                              changed;
            } else {
                // Other colours: whatever now looks different, anywhere.
                for (int y = 0; y < frame_height; ++y)
                    for (int x = 0; x < frame_width; ++x) {
                        const size_t i = size_t(y) * frame_width + size_t(x);
                        if (colours[r.pending[i] & 15] == colours_before[r.written[i] & 15]) continue;
                        changed = true;
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            }
            if (!changed) x1 = x0 = y1 = y0 = 0;  // no change: a frame still needs one pixel
        }
        GifFrame frame;
        frame.pixels = r.pending.data();
        frame.before = first ? nullptr : r.written.data();
        frame.stride = frame_width;
        frame.rect = Rect{x0, y0, x1, y1};
        frame.colours = colours;
        frame.colours_before = colours_before;
        frame.palette = r.pending_palette;
        frame.own_palette = !same_palette(r.pending_palette, r.global_palette);
        frame.order = r.order;
        frame.delay = int(delay);
        gif_put_frame(r.gif, r.out, frame);
        flush_out(r, false);
        if (r.failed) return;
    }
    ++r.frames_written;
    r.written_hundredths += delay;
    // Outside these parts the two pictures are already equal.
    for (int i = 0; i < r.unwritten.count; ++i) copy_rect(r.written.data(), r.pending.data(), r.unwritten.part[i]);
    std::memcpy(r.written_palette, r.pending_palette, sizeof r.written_palette);
    r.unwritten = ChangedParts{};
}

// The parts of a show, within the picture.
int show_parts(const ChangedParts& changed, Rect parts[changed_parts_limit]) {
    int n = 0;
    for (int i = 0; i < changed.count; ++i) {
        const Rect& c = changed.part[i];
        const Rect within{std::max(c.x0, 0), std::max(c.y0, 0), std::min(c.x1, frame_width - 1),
                          std::min(c.y1, frame_height - 1)};
        if (!rect_empty(within)) parts[n++] = within;
    }
    return n;
}

// The screen as the pending picture; `parts` hold every pixel where they differ.
void take_pending(RecordState& r, const ScreenState& screen, const Rect* parts, int count) {
    for (int i = 0; i < count; ++i) {
        const Rect& part = parts[i];
        copy_rect(r.pending.data(), screen.frame.pixels, part);
        // The same parts come at every show within one frame (the countdown, the status):
        // one that lies inside a part already unwritten adds nothing to what the frame looks
        // at, so it is not joined again.
        bool inside = false;
        for (int j = 0; j < r.unwritten.count && !inside; ++j) inside = rect_contains(r.unwritten.part[j], part);
        if (!inside) add_changed(r.unwritten, part);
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
    r.format = record_format_of(path) == RecordFormat::Webp ? RecordFormat::Webp : RecordFormat::Gif;
    // The pictures and the encoder's room, taken before the new file exists: running out of
    // memory then leaves nothing behind.
    r.written.assign(picture_bytes, 0);
    r.pending.assign(picture_bytes, 0);
    if (r.format == RecordFormat::Webp) {
        r.argb.assign(picture_bytes, 0xFF000000u);
    } else {
        r.out.reserve(out_capacity);
        gif_reserve(r.gif, picture_bytes);
    }
    if (!open_output(r.output, path, error)) {
        error = "cannot write the recording " + path + ": " + error;
        return false;
    }
    if (r.format == RecordFormat::Webp) {
        std::string why;
        try {
            r.webp = webp_open(frame_width, frame_height, why);
        } catch (const std::bad_alloc&) {
            why = "out of memory";
        }
        if (!r.webp) {
            discard_output(r.output, false);
            error = "cannot write the recording " + path + ": " + why;
            return false;
        }
    }
    r.open = true;
    return true;
}

void record_picture(RecordState& r, const ScreenState& screen, const ChangedParts& changed, int64_t hundredths) {
    if (!r.open || r.failed) return;
    if (!r.has_pending) {
        const Rect whole{0, 0, frame_width - 1, frame_height - 1};
        take_pending(r, screen, &whole, 1);
        r.pending_start = hundredths;
        r.has_pending = true;
        return;
    }
    Rect parts[changed_parts_limit];
    const int count = show_parts(changed, parts);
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
    if (r.open) {
        if (r.has_pending) write_pending(r, std::max(hundredths - r.pending_start, min_frame_hundredths));
        r.has_pending = false;
        // Not even one frame: still a valid picture, of the black screen.
        if (!r.failed && r.frames_written == 0) {
            std::memset(r.pending.data(), 0, picture_bytes);
            std::memset(r.pending_palette, 0, sizeof r.pending_palette);
            r.unwritten = ChangedParts{};
            write_pending(r, min_frame_hundredths);
        }
        if (r.format == RecordFormat::Webp && !r.failed) {
            const uint8_t* bytes = nullptr;
            size_t size = 0;
            std::string why;
            if (!webp_finish(*r.webp, r.written_hundredths * 10, bytes, size, why)) {
                fail_with(r, why);
            } else {
                for (size_t at = 0; at < size && !r.failed; at += write_chunk)
                    write_to_file(r, bytes + at, std::min(write_chunk, size - at));
            }
        } else if (!r.failed) {
            gif_put_trailer(r.out);
            flush_out(r, true);
        }
        webp_close(r.webp);
        r.webp = nullptr;
        r.open = false;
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
    if (!r.open) return;
    webp_close(r.webp);
    r.webp = nullptr;
    r.open = false;
    discard_output(r.output, false);
}
