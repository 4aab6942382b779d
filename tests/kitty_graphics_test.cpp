// The images of the terminal's own: kitty graphics commands (PNGs) and iTerm2's inline images decoded
// back to the pixels they carry, the changed parts of a frame, tmux's passthrough, and where
// the picture goes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/host.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/console.h"
#include "platform/terminal_view/geometry.h"
#include "platform/terminal_view/iterm2_image.h"
#include "platform/terminal_view/kitty_graphics.h"
#include "platform/terminal_view/passthrough.h"
#include "platform/terminal_view/terminal_replies.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

std::vector<uint8_t> from_base64(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || !at || !c) continue;
        acc = acc << 6 | uint32_t(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& data, size_t size) {
    std::vector<uint8_t> out(size + 1);
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, data.data(), uLong(data.size())), Z_OK);
    out.resize(n);
    return out;
}

// One command's chunks: the keys of the first, the data of all, joined.
struct KittyCommandRead {
    std::map<std::string, std::string> keys;
    std::string data;
    int chunks = 0;
};

KittyCommandRead read_kitty_command(const std::string& out) {
    KittyCommandRead c;
    size_t at = 0;
    for (;;) {
        EXPECT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at " << at;
        const size_t end = out.find("\x1b\\", at);
        const size_t semicolon = out.find(';', at);
        EXPECT_LT(semicolon, end);
        std::string keys = out.substr(at + 3, semicolon - at - 3);
        const std::string payload = out.substr(semicolon + 1, end - semicolon - 1);
        std::map<std::string, std::string> these;
        for (size_t k = 0; k <= keys.size();) {
            size_t comma = keys.find(',', k);
            if (comma == std::string::npos) comma = keys.size();
            const std::string key = keys.substr(k, comma - k);
            these[key.substr(0, key.find('='))] = key.substr(key.find('=') + 1);
            k = comma + 1;
        }
        if (c.chunks == 0) c.keys = these;
        ++c.chunks;
        EXPECT_LE(payload.size(), kitty_chunk_size);
        c.data += payload;
        at = end + 2;
        if (these["m"] == "0") {
            EXPECT_EQ(at, out.size()) << "bytes after the last chunk";
            return c;
        }
        EXPECT_EQ(these["m"], "1");
        EXPECT_EQ(payload.size() % 4, 0u) << "a chunk that is not the last ends a base64 group early";
        if (at >= out.size()) {
            ADD_FAILURE() << "no last chunk";
            return c;
        }
    }
}

// A frame buffer of every colour in bands and noise, and a palette of distinct colours.
void paint_test_picture(ScreenState& s) {
    init_screen(s);
    uint32_t seed = 7;
    for (int i = 0; i < frame_width * frame_height; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.frame.pixels[i] = uint8_t(((i / frame_width) / 40 + ((seed >> 16) % 3 == 0 ? (seed >> 20) : 0)) & 15);
    }
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) s.palette[c][k] = uint8_t((c * 7 + k * 19) % 64);
}

std::vector<uint8_t> expected_rgb(const ScreenState& s, KittyRect r, int scale) {
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    std::vector<uint8_t> out;
    for (int y = r.y0; y < r.y1; ++y)
        for (int ky = 0; ky < scale; ++ky)
            for (int x = r.x0; x < r.x1; ++x)
                for (int kx = 0; kx < scale; ++kx) {
                    const Rgb c = rgb[s.frame.pixels[y * frame_width + x]];
                    out.insert(out.end(), {c.r, c.g, c.b});
                }
    return out;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A PNG of 4-bit palette pixels, unfiltered (what the commands carry), as RGB.
std::vector<uint8_t> png_as_rgb(const std::vector<uint8_t>& png, int width, int height) {
    std::vector<uint8_t> idat, plte, rgb;
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = be32(&png[at]);
        const std::string kind(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const uint8_t* body = &png[at + 8];
        EXPECT_EQ(crc32(0, &png[at + 4], n + 4), be32(body + n)) << kind;
        if (kind == "IHDR") {
            EXPECT_EQ(be32(body), uint32_t(width));
            EXPECT_EQ(be32(body + 4), uint32_t(height));
            EXPECT_EQ(body[8], 4);  // bits a pixel
            EXPECT_EQ(body[9], 3);  // palette
        }
        if (kind == "PLTE") plte.assign(body, body + n);
        if (kind == "IDAT") idat.insert(idat.end(), body, body + n);
        at += 12 + n;
    }
    const size_t row = 1 + (size_t(width) + 1) / 2;
    const std::vector<uint8_t> raw = inflated(idat, row * size_t(height));
    if (raw.size() != row * size_t(height) || plte.size() < 48) return rgb;
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(raw[size_t(y) * row], 0) << "row " << y << " is filtered";
        for (int x = 0; x < width; ++x) {
            const uint8_t byte = raw[size_t(y) * row + 1 + size_t(x) / 2];
            const int index = x % 2 ? byte & 15 : byte >> 4;
            rgb.insert(rgb.end(), plte.begin() + index * 3, plte.begin() + index * 3 + 3);
        }
    }
    return rgb;
}

TEST(KittyGraphics, CommandsCarryThePixelsCompressedInChunks) {
    static ScreenState s;
    paint_test_picture(s);
    struct Case {
        KittyCommand command;
        KittyRect part;
        int scale;
    } cases[] = {
        {KittyCommand::Place, {0, 0, frame_width, frame_height}, 1},
        {KittyCommand::Place, {0, 0, frame_width, frame_height}, 2},
        {KittyCommand::EditFrame, {13, 200, 14, 201}, 1},  // one pixel
        {KittyCommand::EditFrame, {100, 37, 613, 98}, 3},
    };
    for (const Case& c : cases) {
        KittyImage image;
        image.id = 0x4B000123;
        image.scale = c.scale;
        image.x_offset = 4, image.y_offset = 7;
        std::string out = "kept";
        append_kitty_command(out, image, c.command, s, c.part);
        ASSERT_EQ(out.substr(0, 4), "kept");
        const KittyCommandRead read = read_kitty_command(out.substr(4));
        const int width = (c.part.x1 - c.part.x0) * c.scale, height = (c.part.y1 - c.part.y0) * c.scale;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::map<std::string, std::string> keys = read.keys;
        EXPECT_EQ(keys["i"], std::to_string(image.id));
        EXPECT_EQ(keys["f"], "100");  // PNG, its pixels 4 bits in the palette, zlib inside
        EXPECT_EQ(keys["q"], "1");    // answered only when it fails
        EXPECT_EQ(keys["s"], std::to_string(width));
        EXPECT_EQ(keys["v"], std::to_string(height));
        if (c.command == KittyCommand::Place) {
            EXPECT_EQ(keys["a"], "T");
            EXPECT_EQ(keys["C"], "1");  // the cursor stays
            EXPECT_EQ(keys["X"], "4");
            EXPECT_EQ(keys["Y"], "7");
            EXPECT_GT(read.chunks, 1);
        } else {
            EXPECT_EQ(keys["a"], "f");
            EXPECT_EQ(keys["r"], "1");
            EXPECT_EQ(keys["X"], "1");  // replaced, not blended
            EXPECT_EQ(keys["x"], std::to_string(c.part.x0 * c.scale));
            EXPECT_EQ(keys["y"], std::to_string(c.part.y0 * c.scale));
        }
        EXPECT_TRUE(png_as_rgb(from_base64(read.data), width, height) == expected_rgb(s, c.part, c.scale))
            << "the pixels differ";
    }
}

TEST(KittyGraphics, ChangedPartsCoverEveryChangeAndLittleElse) {
    static uint8_t shown[frame_width * frame_height], now[frame_width * frame_height];
    struct Case {
        std::vector<std::pair<int, int>> changed;  // x, y
        int y0, y1, most_rows;
        std::vector<KittyRect> parts;
    };
    std::vector<Case> cases = {
        {{}, 0, 479, 60, {}},
        {{{5, 9}}, 0, 479, 60, {{5, 9, 6, 10}}},
        {{{5, 9}}, 10, 479, 60, {}},  // outside the rows said to have changed
        {{{639, 479}, {0, 0}}, 0, 479, 60, {{0, 0, 1, 1}, {639, 479, 640, 480}}},
        {{{10, 100}, {300, 104}}, 0, 479, 60, {{10, 100, 301, 105}}},  // a few rows apart: one
        {{{10, 100}, {300, 200}}, 0, 479, 60, {{10, 100, 11, 101}, {300, 200, 301, 201}}},
    };
    // A tall change, cut into parts of at most 30 rows.
    Case tall{{}, 0, 479, 30, {{20, 10, 21, 40}, {20, 40, 21, 70}, {20, 70, 21, 75}}};
    for (int y = 10; y < 75; ++y) tall.changed.push_back({20, y});
    cases.push_back(tall);
    for (const Case& c : cases) {
        std::memset(shown, 0, sizeof shown);
        std::memset(now, 0, sizeof now);
        for (auto [x, y] : c.changed) now[y * frame_width + x] = 3;
        const std::vector<KittyRect> parts = changed_image_parts(shown, now, c.y0, c.y1, c.most_rows);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t k = 0; k < parts.size(); ++k) {
            EXPECT_EQ(parts[k].x0, c.parts[k].x0);
            EXPECT_EQ(parts[k].y0, c.parts[k].y0);
            EXPECT_EQ(parts[k].x1, c.parts[k].x1);
            EXPECT_EQ(parts[k].y1, c.parts[k].y1);
        }
    }
}

TEST(KittyGraphics, TmuxPassthroughDoublesEveryEscape) {
    std::string out;
    append_passed_through(out, "\x1b_Ga=d,i=5\x1b\\");
    EXPECT_EQ(out, "\x1bPtmux;\x1b\x1b_Ga=d,i=5\x1b\x1b\\\x1b\\");
    out.clear();
    KittyImage image;
    image.id = 77;
    append_kitty_delete(out, image);
    EXPECT_EQ(out, "\x1b_Ga=d,d=I,i=77,q=2\x1b\\");
}

TEST(KittyGraphics, AnswersAreReadFromTheRepliesAndNeverMistaken) {
    struct Case {
        std::vector<std::string> chunks;
        bool answered, ok;
        long failures;
        const char* message;
        const char* version;
    } cases[] = {
        {{"\x1b_Gi=31;OK\x1b\\\x1b[?62;c"}, true, true, 0, "", ""},
        {{"\x1b_G", "i=31;O", "K\x1b", "\\"}, true, true, 0, "", ""},
        {{"\x1b_Gi=31;EINVAL:Failed to inflate\x1b\\"}, true, false, 0, "EINVAL:Failed to inflate", ""},
        // Another image's answer is a failure of a command after the query.
        {{"\x1b_Gi=1258291491,r=1;ENOENT:no such frame\x1b\\"}, false, false, 1, "ENOENT:no such frame", ""},
        {{"\x1b_Gi=310;OK\x1b\\"}, false, false, 0, "", ""},
        {{"\x1bP>|kitty(0.26.5)\x1b\\\x1bP>|", "tmux 3.3a\x1b\\"}, false, false, 0, "", "tmux 3.3a"},
        // Not the protocol's: an APC of another kind, and one cut short by a reply.
        {{"\x1b_Xi=31;OK\x1b\\"}, false, false, 0, "", ""},
        {{"\x1b_Gi=31;O\x1b[0n"}, false, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        TerminalReplies r;
        std::string all;
        for (const std::string& chunk : c.chunks) {
            scan_terminal_replies(r, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
            all += chunk;
        }
        SCOPED_TRACE(all.substr(1));
        EXPECT_EQ(r.kitty_answered, c.answered);
        EXPECT_EQ(r.kitty_ok, c.ok);
        EXPECT_EQ(r.kitty_failures, c.failures);
        EXPECT_STREQ(r.kitty_message, c.message);
        EXPECT_STREQ(r.terminal_version, c.version);
    }
    // Inside tmux the attributes come twice: tmux's own, then the outer terminal's.
    TerminalReplies r;
    const std::string both = "\x1b[?1;2c\x1b_Gi=31;OK\x1b\\\x1b[?62;4c";
    scan_terminal_replies(r, reinterpret_cast<const uint8_t*>(both.data()), both.size());
    EXPECT_EQ(r.attributes_count, 2);
    EXPECT_TRUE(r.has_sixel && r.kitty_ok);
}

// The PNG in an inline image, back to its palette indices (libpng leaves palette images'
// rows unfiltered).
TEST(Iterm2Image, TheSequenceHoldsAPngOfTheRows) {
    static ScreenState s;
    paint_test_picture(s);
    std::string out;
    ConsoleState console;
    ASSERT_TRUE(append_iterm2_image(out, s, 36, 90, program_host_services(console)));
    const std::string head = "\x1b]1337;File=inline=1;size=";
    ASSERT_EQ(out.substr(0, head.size()), head);
    ASSERT_EQ(out.back(), '\a');
    const size_t colon = out.find(':');
    EXPECT_NE(out.substr(0, colon).find(";width=640px;height=54px;preserveAspectRatio=0"), std::string::npos);
    const std::vector<uint8_t> png = from_base64(out.substr(colon + 1, out.size() - colon - 2));
    EXPECT_EQ(std::to_string(png.size()), out.substr(head.size(), out.find(';', head.size()) - head.size()));
    ASSERT_GT(png.size(), 8u);
    ASSERT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    std::vector<uint8_t> idat, plte;
    uint32_t width = 0, height = 0;
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t n =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        const std::string kind(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const uint8_t* body = &png[at + 8];
        if (kind == "IHDR") {
            width = uint32_t(body[0]) << 24 | uint32_t(body[1]) << 16 | uint32_t(body[2]) << 8 | body[3];
            height = uint32_t(body[4]) << 24 | uint32_t(body[5]) << 16 | uint32_t(body[6]) << 8 | body[7];
        }
        if (kind == "PLTE") plte.assign(body, body + n);
        if (kind == "IDAT") idat.insert(idat.end(), body, body + n);
        at += 12 + n;
    }
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 54u);
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    ASSERT_EQ(plte.size(), 48u);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(plte[size_t(c) * 3 + 1], rgb[c].g);
    const std::vector<uint8_t> raw = inflated(idat, size_t(641) * 54);
    ASSERT_EQ(raw.size(), size_t(641) * 54);
    for (int y = 0; y < 54; ++y) {
        ASSERT_EQ(raw[size_t(y) * 641], 0) << "row " << y << " is filtered";
        EXPECT_EQ(std::memcmp(&raw[size_t(y) * 641 + 1], &s.frame.pixels[(36 + y) * frame_width], 640), 0);
    }
}

TEST(ImagePlacement, WholeScreenPixelsToAPixelCentred) {
    struct Case {
        int columns, rows, cell_width, cell_height;
        int scale, row, column, x_offset, y_offset;
    } cases[] = {
        // kitty at 1100 x 900: once, (1098 - 640) / 2 = 229 = 25 cells and 4 pixels in.
        {122, 50, 9, 18, 1, 12, 26, 4, 3},
        {300, 100, 9, 18, 3, 10, 44, 3, 9},  // 2700 x 1782 above the last row: three times
        {80, 24, 9, 18, 1, 1, 5, 4, 0},      // too low: from the top, centred across
        {120, 40, 0, 0, 1, 1, 1, 0, 0},      // pixels unknown
        {4000, 4000, 20, 20, 4, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.columns = c.columns, g.rows = c.rows, g.cell_width = c.cell_width, g.cell_height = c.cell_height;
        const int scale = image_picture_scale(g);
        int x_offset = -1, y_offset = -1;
        place_image_picture(g, frame_width * scale, frame_height * scale, x_offset, y_offset);
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(scale, c.scale);
        if (c.columns == 4000) continue;  // centred too, but the figure says it no better
        EXPECT_EQ(g.picture_row, c.row);
        EXPECT_EQ(g.picture_column, c.column);
        EXPECT_EQ(x_offset, c.x_offset);
        EXPECT_EQ(y_offset, c.y_offset);
    }
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
