#include "platform/terminal_view/kitty_graphics.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/palette.h"

namespace {

// Fast over small: a frame's changes are made tens of times a second, and the pictures are
// runs of a few colours, which the fastest level packs nearly as well as the best.
constexpr int compression_level = Z_BEST_SPEED;

void append_be32(std::string& out, uint32_t v) {
    out += char(v >> 24), out += char(v >> 16), out += char(v >> 8), out += char(v);
}

void append_png_chunk(std::string& out, const char* type, const std::string& data) {
    append_be32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    append_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start))));
}

// The part as a PNG of 4 bits a pixel in the screen's palette (two pixels a byte, rows
// unfiltered: a sixth of the bytes of RGB for zlib to pack), each pixel `scale` times in
// both directions; all of it colour 0 when `blank`.
std::string part_as_png(const ScreenState& s, KittyRect part, int scale, bool blank) {
    const uint32_t width = uint32_t(part.x1 - part.x0) * uint32_t(scale);
    const uint32_t height = uint32_t(part.y1 - part.y0) * uint32_t(scale);
    const size_t row_bytes = 1 + (width + 1) / 2;
    std::vector<uint8_t> row(row_bytes + 1, 0), wide(size_t(width) + 1, 0);
    std::string data(compressBound(uLong(row_bytes) * uLong(height)), '\0');
    // A window no larger than the data, and memory to match: most parts are a few hundred
    // bytes, and the full 32 KB window's tables cost more to set up than to pack them.
    const size_t raw = row_bytes * height;
    int window_bits = 9;
    while (window_bits < 15 && (size_t(1) << window_bits) < raw) ++window_bits;
    z_stream z{};
    if (deflateInit2(&z, compression_level, Z_DEFLATED, window_bits, std::clamp(window_bits - 6, 1, 8),
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = uInt(data.size());
    for (int y = part.y0; y < part.y1; ++y) {
        const uint8_t* src = s.frame.pixels + y * frame_width + part.x0;
        const uint8_t* pixels = src;
        if (scale > 1 || blank) {
            for (uint32_t x = 0; x < width; ++x) wide[x] = blank ? 0 : src[x / uint32_t(scale)];
            pixels = wide.data();
        }
        row[0] = 0;  // no filter
        for (uint32_t x = 0; x < width; x += 2)
            row[1 + x / 2] = uint8_t((pixels[x] & 15) << 4 | (x + 1 < width ? pixels[x + 1] & 15 : 0));
        for (int k = 0; k < scale; ++k) {
            z.next_in = row.data();
            z.avail_in = uInt(row_bytes);
            const bool last = y + 1 == part.y1 && k + 1 == scale;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);  // the bound leaves room for all of it
        }
    }
    data.resize(z.total_out);
    deflateEnd(&z);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    append_be32(header, width);
    append_be32(header, height);
    header += std::string("\x04\x03\x00\x00\x00", 5);  // 4 bits, palette, deflate, no filter, no interlace
    append_png_chunk(png, "IHDR", header);
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    std::string palette;
    for (const Rgb& c : rgb) palette += char(c.r), palette += char(c.g), palette += char(c.b);
    append_png_chunk(png, "PLTE", palette);
    append_png_chunk(png, "IDAT", data);
    append_png_chunk(png, "IEND", "");
    return png;
}

}  // namespace

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const uint8_t* data, size_t n) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += base64_digits[v >> 18];
        out += base64_digits[(v >> 12) & 63];
        out += base64_digits[(v >> 6) & 63];
        out += base64_digits[v & 63];
    }
    if (i < n) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
        out += base64_digits[v >> 18];
        out += base64_digits[(v >> 12) & 63];
        out += i + 1 < n ? base64_digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

void append_kitty_command(std::string& out, const KittyImage& image, KittyCommand command, const ScreenState& s,
                          KittyRect part) {
    if (part.x1 <= part.x0 || part.y1 <= part.y0) return;
    const int scale = image.scale < 1 ? 1 : image.scale;
    const std::string data = part_as_png(s, part, scale, command == KittyCommand::PlaceBlank);
    const int width = (part.x1 - part.x0) * scale, height = (part.y1 - part.y0) * scale;
    char keys[160];
    if (command != KittyCommand::EditFrame)
        std::snprintf(keys, sizeof keys, "a=T,i=%u,p=1,f=100,s=%d,v=%d,X=%d,Y=%d,C=1,q=1", unsigned(image.id), width,
                      height, image.x_offset, image.y_offset);
    else
        std::snprintf(keys, sizeof keys, "a=f,r=1,i=%u,f=100,x=%d,y=%d,s=%d,v=%d,X=1,q=1", unsigned(image.id),
                      part.x0 * scale, part.y0 * scale, width, height);
    // Chunks of 3072 bytes are 4096 of base64, a whole number of its groups.
    constexpr size_t raw_chunk = kitty_chunk_size / 4 * 3;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t at = 0;; at += raw_chunk) {
        const bool more = at + raw_chunk < data.size();
        out += "\x1b_G";
        if (at == 0) {
            out += keys;
            out += ',';
        }
        out += more ? "m=1;" : "m=0;";
        append_base64(out, bytes + at, std::min(raw_chunk, data.size() - at));
        out += "\x1b\\";
        if (!more) break;
    }
}

void append_kitty_delete(std::string& out, const KittyImage& image) {
    char sequence[64];
    std::snprintf(sequence, sizeof sequence, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", unsigned(image.id));
    out += sequence;
}

std::vector<KittyRect> changed_image_parts(const uint8_t* shown, const uint8_t* now, int y0, int y1, int most_rows) {
    // Unchanged rows between two changes cost less sent than another command's start.
    constexpr int joined_gap = 8;
    std::vector<KittyRect> parts;
    y0 = std::max(y0, 0), y1 = std::min(y1, frame_height - 1);
    if (most_rows < 1) most_rows = 1;
    KittyRect run{0, 0, 0, 0};
    bool open = false;
    int last_changed = -1;
    auto close_run = [&] {
        for (int y = run.y0; y < run.y1; y += most_rows)
            parts.push_back(KittyRect{run.x0, y, run.x1, std::min(run.y1, y + most_rows)});
        open = false;
    };
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* a = shown + y * frame_width;
        const uint8_t* b = now + y * frame_width;
        if (std::memcmp(a, b, frame_width) == 0) continue;
        int first = 0, last = frame_width - 1;
        while (a[first] == b[first]) ++first;
        while (a[last] == b[last]) --last;
        if (open && y - last_changed > joined_gap) close_run();
        if (!open) {
            run = KittyRect{first, y, last + 1, y + 1};
            open = true;
        } else {
            run.x0 = std::min(run.x0, first), run.x1 = std::max(run.x1, last + 1), run.y1 = y + 1;
        }
        last_changed = y;
    }
    if (open) close_run();
    return parts;
}
