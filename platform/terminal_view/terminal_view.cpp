#include "platform/terminal_view/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/failure.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "platform/console.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "platform/terminal.h"

#include <chafa.h>
#include <sixel.h>

namespace {

// How often the picture may be sent at most; the terminal's answers slow it further.
constexpr double present_interval = 1.0 / 30;
// How long to wait for the terminal to say what it is, at the start.
constexpr int detect_timeout_ms = 500;
// A terminal that never answers CSI 5 n is paced by its output queue alone.
constexpr double first_report_timeout = 1.0;
// An answer lost on the way must not stop the picture for good.
constexpr double report_timeout = 5.0;

// The way in, and the way back. CAN and ST end whatever sequence a signal may have cut
// short (a sixel image, a colour) before the rest is read.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l";
constexpr char restore_sequence[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// Set by SIGWINCH, taken at the next show. A signal handler can reach nothing else.
volatile sig_atomic_t window_size_changed = 0;

void on_window_size_change(int) { window_size_changed = 1; }

double now_seconds() { return monotonic_seconds(); }

void append_number(std::string& out, long v) {
    char text[24];
    int n = std::snprintf(text, sizeof text, "%ld", v);
    out.append(text, size_t(n));
}

void append_cursor_position(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, column);
    out += 'H';
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// SGR for one colour: `base` 38 (foreground) or 48 (background).
void append_colour(std::string& out, int base, uint32_t colour, bool true_colour) {
    if (true_colour) {
        out += base == 38 ? "38;2;" : "48;2;";
        append_number(out, (colour >> 16) & 255);
        out += ';';
        append_number(out, (colour >> 8) & 255);
        out += ';';
        append_number(out, colour & 255);
    } else {
        const int first = base == 38 ? (colour < 8 ? 30 : 90) : (colour < 8 ? 40 : 100);
        append_number(out, first + long(colour & 7));
    }
}

int sixel_sink(char* data, int size, void* context) {
    static_cast<std::string*>(context)->append(data, size_t(size));
    return size;
}

// The VGA colour numbers as the terminal's sixteen ANSI colours (which order red and blue
// the other way round).
constexpr uint8_t vga_to_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

constexpr uint32_t full_block = 0x2588;

bool text_says_utf8(const char* s) {
    if (!s) return false;
    std::string t(s);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t.find("utf-8") != std::string::npos || t.find("utf8") != std::string::npos;
}

// The locale the terminal was set up for, as the C library would choose it.
bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return text_says_utf8(v);
    }
    return false;
}

bool term_contains(const char* what) {
    const char* term = std::getenv("TERM");
    return term && std::strstr(term, what);
}

}  // namespace

struct TerminalView {
    ConsoleState* base = nullptr;
    int out_fd = 1;  // a non-blocking description of the terminal of our own, or standard output
    bool own_out_fd = false;
    bool sixel = false;
    bool true_colour = false;
    bool active = false;  // the alternate screen is ours

    // The terminal's size: cells, and pixels per cell when known.
    int columns = 80, rows = 24;
    int cell_width = 0, cell_height = 0;
    TerminalReplies replies;
    long reports_counted = 0;

    // Output not yet taken by the terminal, and the pacing of presents.
    std::string pending;
    size_t pending_pos = 0;
    bool output_broken = false;
    double output_full_at = 0;  // when a write last found the queue full
    double last_present = -1;
    bool reports_work = false;  // the terminal answers CSI 5 n
    bool reports_off = false;
    int reports_outstanding = 0;
    double report_sent = 0;

    // The picture: the last frame buffer shown, the part changed since the last present.
    const ScreenState* screen = nullptr;
    bool picture_pending = false;
    bool full_redraw = true;
    int dirty_x0 = 0, dirty_y0 = 0, dirty_x1 = -1, dirty_y1 = -1;
    uint8_t palette[16][3] = {};
    bool palette_known = false;

    // Where the picture sits (in cells, from 1), and the frame buffer as last sent.
    int picture_row = 1, picture_column = 1;
    std::vector<uint8_t> shown_pixels;
    // Sixel: how much of the picture fits above the last row.
    int visible_height = frame_height;
    // Blocks: the character picture and the cells on the terminal.
    int symbol_tags = 0;
    BlockRenderer blocks;
    CellPicture shown, next;
    double render_cost = 0;  // seconds per picture made, smoothed
    // A slow line: what it carries, so that a present takes a quarter of a second at most;
    // the rest of the changes follow in the next ones, from where these stopped.
    double link_rate = 0;  // bytes a second; 0: more than the pictures need
    double round_trip = -1;  // of an answer with nothing before it
    size_t present_bytes = 0;
    double present_started = 0;
    int next_block_row = 0, next_sixel_row = 0;

    struct sigaction previous_winch;

    // KORVELL_STATS=1: what was sent.
    bool stats = false;
    double started = 0;
    long frames = 0, renders = 0, presents = 0;
    long long bytes_sent = 0;
    double encode_seconds = 0;
};

// --- Replies from the terminal ---

void scan_terminal_replies(TerminalReplies& r, const uint8_t* bytes, size_t n) {
    enum { Ground, Escape, Csi };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0x1B) {
            r.state = Escape;
            continue;
        }
        if (r.state == Escape) {
            r.state = b == '[' ? Csi : Ground;
            r.private_marker = false;
            r.parameter_count = 0;
            r.parameters[0] = 0;
            continue;
        }
        if (r.state != Csi) continue;
        if (b == '?' && r.parameter_count == 0 && r.parameters[0] == 0 && !r.private_marker) {
            r.private_marker = true;
        } else if (b >= '0' && b <= '9') {
            if (r.parameter_count == 0) r.parameter_count = 1;
            int& p = r.parameters[r.parameter_count - 1];
            if (p < 100000) p = p * 10 + (b - '0');
        } else if (b == ';') {
            if (r.parameter_count == 0) r.parameter_count = 1;
            if (r.parameter_count < 8) r.parameters[r.parameter_count++] = 0;
        } else if (b >= 0x40 && b <= 0x7E) {
            r.state = Ground;
            const int* p = r.parameters;
            const int count = r.parameter_count;
            if (r.private_marker && b == 'c') {
                r.attributes_seen = true;
                for (int k = 1; k < count; ++k)
                    if (p[k] == 4) r.has_sixel = true;
            } else if (!r.private_marker && b == 't' && count == 3 && p[1] > 0 && p[2] > 0) {
                if (p[0] == 4) r.area_height = p[1], r.area_width = p[2];
                if (p[0] == 6) r.cell_height = p[1], r.cell_width = p[2];
            } else if (!r.private_marker && b == 'n' && count == 1 && p[0] == 0) {
                ++r.status_reports;
            }
        } else if (b < 0x20 || b > 0x7E) {
            r.state = Ground;  // not a reply after all
        }
    }
}

// --- Character pictures ---

void resize_cells(CellPicture& p, int columns, int rows) {
    p.columns = columns;
    p.rows = rows;
    const size_t n = size_t(columns) * size_t(rows);
    p.characters.assign(n, 0);
    p.foreground.assign(n, 0);
    p.background.assign(n, 0);
}

bool write_cell_changes(CellPicture& shown, const CellPicture& next, bool true_colour, int row0, int column0,
                        std::string& out, size_t budget, int& start_row) {
    constexpr uint32_t unknown = 0xFFFFFFFFu;
    uint32_t fg = unknown, bg = unknown;  // what the terminal has set now
    auto differs = [&](size_t i) {
        return shown.characters[i] == 0 || shown.characters[i] != next.characters[i] ||
               shown.foreground[i] != next.foreground[i] || shown.background[i] != next.background[i];
    };
    const size_t begin = out.size();
    const int rows = next.rows;
    start_row = rows > 0 ? ((start_row % rows) + rows) % rows : 0;
    for (int k = 0; k < rows; ++k) {
        const int r = (start_row + k) % rows;
        const size_t row_start = size_t(r) * size_t(next.columns);
        int first = -1, last = -1;
        for (int c = 0; c < next.columns; ++c)
            if (differs(row_start + size_t(c))) {
                if (first < 0) first = c;
                last = c;
            }
        if (first < 0) continue;
        if (out.size() - begin >= budget) {
            start_row = r;
            return false;
        }
        append_cursor_position(out, row0 + r, column0 + first);
        for (int c = first; c <= last; ++c) {
            const size_t i = row_start + size_t(c);
            const uint32_t ch = next.characters[i];
            const bool set_fg = ch != ' ' && next.foreground[i] != fg;
            const bool set_bg = ch != full_block && next.background[i] != bg;
            if (set_fg || set_bg) {
                out += "\x1b[";
                if (set_fg) append_colour(out, 38, fg = next.foreground[i], true_colour);
                if (set_fg && set_bg) out += ';';
                if (set_bg) append_colour(out, 48, bg = next.background[i], true_colour);
                out += 'm';
            }
            append_utf8(out, ch);
            shown.characters[i] = ch, shown.foreground[i] = next.foreground[i], shown.background[i] = next.background[i];
        }
    }
    start_row = 0;
    return true;
}

// --- Sixel ---

bool encode_sixel(const ScreenState& s, int x0, int y0, int x1, int y1, std::string& out) {
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return true;
    std::vector<unsigned char> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = s.frame.pixels + (y0 + y) * frame_width + x0;
        unsigned char* dst = pixels.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) dst[x] = src[x] & 15;
    }
    Rgb rgb[16];
    palette_to_rgb(s.palette, rgb);
    unsigned char palette[16 * 3];
    for (int i = 0; i < 16; ++i) palette[i * 3] = rgb[i].r, palette[i * 3 + 1] = rgb[i].g, palette[i * 3 + 2] = rgb[i].b;

    sixel_dither_t* dither = nullptr;
    if (SIXEL_FAILED(sixel_dither_new(&dither, 16, nullptr))) return false;
    sixel_dither_set_palette(dither, palette);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel_output_t* output = nullptr;
    if (SIXEL_FAILED(sixel_output_new(&output, sixel_sink, &out, nullptr))) {
        sixel_dither_unref(dither);
        return false;
    }
    sixel_output_set_encode_policy(output, SIXEL_ENCODEPOLICY_SIZE);
    const SIXELSTATUS status = sixel_encode(pixels.data(), w, h, 8, dither, output);
    sixel_output_unref(output);
    sixel_dither_unref(dither);
    return SIXEL_SUCCEEDED(status);
}

std::vector<SixelBand> changed_sixel_bands(const uint8_t* shown, const uint8_t* now, int y0, int y1, int cw, int ch,
                                           int visible) {
    std::vector<SixelBand> bands;
    // The rows that differ, with their changed columns.
    std::vector<int> first(size_t(visible), -1), last(size_t(visible), -1);
    for (int y = std::max(y0, 0); y <= std::min(y1, visible - 1); ++y) {
        const uint8_t* a = now + y * frame_width;
        const uint8_t* b = shown + y * frame_width;
        if (std::memcmp(a, b, frame_width) == 0) continue;
        int l = 0, r = frame_width - 1;
        while (a[l] == b[l]) ++l;
        while (a[r] == b[r]) --r;
        first[size_t(y)] = l, last[size_t(y)] = r;
    }
    const int cell_rows = (visible + ch - 1) / ch;
    auto cell_row_changed = [&](int r) {
        for (int y = r * ch; y < std::min((r + 1) * ch, visible); ++y)
            if (first[size_t(y)] >= 0) return true;
        return false;
    };
    // Whole sixel rows from a cell row on; at the bottom, from a cell row further up.
    auto fit = [&](SixelBand& b) {
        b.y1 = std::min(b.y0 + (b.y1 - b.y0 + 5) / 6 * 6, visible);
        while ((b.y1 - b.y0) % 6 != 0) b.y0 -= ch;
    };
    for (int r = 0; r < cell_rows; ++r) {
        if (!cell_row_changed(r)) continue;
        int r1 = r;
        // One unchanged cell row between two changed ones costs less than a second image.
        while (r1 + 1 < cell_rows && (cell_row_changed(r1 + 1) || (r1 + 2 < cell_rows && cell_row_changed(r1 + 2))))
            r1 += cell_row_changed(r1 + 1) ? 1 : 2;
        SixelBand b{0, r * ch, 0, std::min((r1 + 1) * ch, visible)};
        fit(b);
        while (!bands.empty() && b.y0 < bands.back().y1) {
            b.y0 = std::min(b.y0, bands.back().y0);
            b.y1 = std::max(b.y1, bands.back().y1);
            bands.pop_back();
            fit(b);
        }
        bands.push_back(b);
        r = r1;
    }
    for (SixelBand& b : bands) {
        int l = frame_width, z = -1;
        for (int y = b.y0; y < b.y1; ++y)
            if (first[size_t(y)] >= 0) l = std::min(l, first[size_t(y)]), z = std::max(z, last[size_t(y)]);
        b.x0 = l / cw * cw;
        b.x1 = std::min(frame_width, (z / cw + 1) * cw);
    }
    return bands;
}

// --- Blocks ---

namespace {

// Area sampling from `source` pixels to `target`: per target pixel the source pixels it
// covers and how much of each.
BlockRenderer::Taps make_taps(int source, int target) {
    BlockRenderer::Taps t;
    for (int i = 0; i < target; ++i) {
        const double lo = double(i) * source / target, hi = double(i + 1) * source / target;
        const int s0 = int(lo), s1 = std::min(source, int(std::ceil(hi)));
        t.first.push_back(s0);
        t.offset.push_back(int(t.weights.size()));
        for (int s = s0; s < s1; ++s) t.weights.push_back(float((std::min(hi, double(s + 1)) - std::max(lo, double(s))) / (hi - lo)));
        t.count.push_back(s1 - s0);
    }
    return t;
}

// The colour the terminal shows for a cell colour.
uint32_t terminal_colour(const BlockRenderer& r, uint32_t rgb) {
    if (r.true_colour) return rgb & 0xFFFFFF;
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = long((rgb >> 16) & 255) - long((r.colours[i] >> 16) & 255);
        const long dg = long((rgb >> 8) & 255) - long((r.colours[i] >> 8) & 255);
        const long db = long(rgb & 255) - long(r.colours[i] & 255);
        const long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
    }
    return vga_to_ansi[best];
}

}  // namespace

void open_block_renderer(BlockRenderer& r, int columns, int rows, int symbol_tags, bool true_colour) {
    r.columns = columns;
    r.rows = rows;
    r.true_colour = true_colour;
    if (symbol_tags & CHAFA_SYMBOL_TAG_SEXTANT)
        r.part_columns = 2, r.part_rows = 3;
    else if (symbol_tags & CHAFA_SYMBOL_TAG_QUAD)
        r.part_columns = 2, r.part_rows = 2;
    else if (symbol_tags & CHAFA_SYMBOL_TAG_HALF)
        r.part_columns = 1, r.part_rows = 2;
    else
        r.part_columns = 1, r.part_rows = 1;
    auto* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, ChafaSymbolTags(symbol_tags));
    r.symbols = map;
    r.column_taps = make_taps(frame_width, columns * r.part_columns);
    r.row_taps = make_taps(frame_height, rows * r.part_rows);
    r.scaled.assign(size_t(columns) * 8 * size_t(rows) * 8 * 4, 255);
}

void close_block_renderer(BlockRenderer& r) {
    if (r.symbols) chafa_symbol_map_unref(static_cast<ChafaSymbolMap*>(r.symbols));
    r.symbols = nullptr;
}

void set_block_palette(BlockRenderer& r, const uint8_t palette[16][3]) {
    Rgb rgb[16];
    palette_to_rgb(palette, rgb);
    for (int i = 0; i < 16; ++i) r.colours[i] = pack_rgb(rgb[i]);
}

void cell_rows_reached(const BlockRenderer& r, int y0, int y1, int& first_row, int& last_row) {
    const int parts = r.rows * r.part_rows;
    // The part rows whose span [t, t+1) * 480 / parts meets [y0, y1 + 1).
    first_row = int(int64_t(y0) * parts / frame_height) / r.part_rows;
    last_row =
        std::min(parts - 1, int((int64_t(y1 + 1) * parts + frame_height - 1) / frame_height) - 1) / r.part_rows;
}

void render_block_rows(BlockRenderer& r, const ScreenState& s, int first_row, int last_row, CellPicture& picture) {
    const int width = r.columns * 8;
    const BlockRenderer::Taps& ct = r.column_taps;
    const BlockRenderer::Taps& rt = r.row_taps;
    // Where the parts of a cell lie in its 8 x 8 pixels: 3, 2, 3 rows for thirds.
    auto edge = [](int k, int parts) { return (16 * k + parts) / (2 * parts); };
    for (int pr = first_row * r.part_rows; pr < (last_row + 1) * r.part_rows; ++pr) {
        const size_t pri = size_t(pr);
        const int y0 = (pr / r.part_rows) * 8 + edge(pr % r.part_rows, r.part_rows);
        const int y1 = (pr / r.part_rows) * 8 + edge(pr % r.part_rows + 1, r.part_rows);
        for (int pc = 0; pc < r.columns * r.part_columns; ++pc) {
            const size_t pci = size_t(pc);
            float cover[16] = {};
            for (int j = 0; j < rt.count[pri]; ++j) {
                const uint8_t* src = s.frame.pixels + (rt.first[pri] + j) * frame_width + ct.first[pci];
                const float wy = rt.weights[size_t(rt.offset[pri] + j)];
                for (int i = 0; i < ct.count[pci]; ++i) cover[src[i] & 15] += wy * ct.weights[size_t(ct.offset[pci] + i)];
            }
            cover[0] *= 1.0f / 16;
            int colour = 0;
            for (int c = 1; c < 16; ++c)
                if (cover[c] > cover[colour]) colour = c;
            const uint32_t rgb = r.colours[colour];
            const int x0 = (pc / r.part_columns) * 8 + edge(pc % r.part_columns, r.part_columns);
            const int x1 = (pc / r.part_columns) * 8 + edge(pc % r.part_columns + 1, r.part_columns);
            for (int y = y0; y < y1; ++y) {
                uint8_t* dst = r.scaled.data() + (size_t(y) * size_t(width) + size_t(x0)) * 4;
                for (int x = x0; x < x1; ++x, dst += 4)
                    dst[0] = uint8_t(rgb >> 16), dst[1] = uint8_t(rgb >> 8), dst[2] = uint8_t(rgb), dst[3] = 255;
            }
        }
    }
    const int t0 = first_row * 8, t1 = (last_row + 1) * 8;

    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, r.columns, last_row - first_row + 1);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_symbol_map(config, static_cast<ChafaSymbolMap*>(r.symbols));
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, r.scaled.data() + size_t(t0) * size_t(width) * 4,
                                 width, t1 - t0, width * 4);
    for (int row = first_row; row <= last_row; ++row)
        for (int c = 0; c < r.columns; ++c) {
            const size_t i = size_t(row) * size_t(picture.columns) + size_t(c);
            gint fg = 0, bg = 0;
            chafa_canvas_get_colors_at(canvas, c, row - first_row, &fg, &bg);
            uint32_t ch = chafa_canvas_get_char_at(canvas, c, row - first_row);
            uint32_t f = terminal_colour(r, uint32_t(fg)), b = terminal_colour(r, uint32_t(bg));
            // One colour is one colour, however the cell was split.
            if (ch == full_block) b = f;
            if (f == b || ch == 0) ch = ' ';
            if (ch == ' ') f = b;
            picture.characters[i] = ch, picture.foreground[i] = f, picture.background[i] = b;
        }
    chafa_canvas_unref(canvas);
}

namespace {

// --- Output ---

void flush_output(TerminalView& v) {
    if (v.pending.empty()) return;
    // A full queue does not empty within a frame of a fast cycle: ask it again later.
    if (v.output_full_at > 0 && now_seconds() - v.output_full_at < 0.002) return;
    v.output_full_at = 0;
    while (v.pending_pos < v.pending.size() && !v.output_broken) {
        ssize_t w = write(v.out_fd, v.pending.data() + v.pending_pos, v.pending.size() - v.pending_pos);
        if (w > 0) {
            v.pending_pos += size_t(w);
            v.bytes_sent += w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            v.output_full_at = now_seconds();
            return;  // the terminal is still busy: the next present waits
        } else {
            v.output_broken = true;  // hung up: nobody sees it any more
        }
    }
    v.pending.clear();
    v.pending_pos = 0;
    // The question about the picture is on its way only now.
    if (v.reports_outstanding > 0) v.report_sent = now_seconds();
}

// Output waiting, for a limited time: at the way back, where it must not be cut off
// in the middle of a sequence if it can be helped.
void drain_output(TerminalView& v, double seconds) {
    const double deadline = now_seconds() + seconds;
    flush_output(v);
    while (!v.pending.empty() && !v.output_broken) {
        const double left = deadline - now_seconds();
        if (left <= 0) break;
        struct pollfd p = {v.out_fd, POLLOUT, 0};
        poll(&p, 1, int(left * 1000) + 1);
        v.output_full_at = 0;
        flush_output(v);
    }
    v.pending.clear();
    v.pending_pos = 0;
}

// --- Input: keys, and the terminal's replies among them ---

void take_reports(TerminalView& v) {
    const long fresh = v.replies.status_reports - v.reports_counted;
    if (fresh <= 0) return;
    v.reports_counted = v.replies.status_reports;
    v.reports_work = true;
    v.reports_outstanding = std::max(0, v.reports_outstanding - int(fresh));
    if (v.reports_outstanding > 0) return;
    const double elapsed = now_seconds() - v.present_started;
    v.round_trip = v.round_trip < 0 ? elapsed : std::min(v.round_trip, elapsed);
    if (v.present_bytes < 2048) return;
    const double carrying = elapsed - v.round_trip;
    if (carrying < 0.005) {
        v.link_rate = 0;
    } else {
        const double rate = double(v.present_bytes) / carrying;
        v.link_rate = v.link_rate > 0 ? 0.5 * v.link_rate + 0.5 * rate : rate;
    }
}

size_t present_budget(const TerminalView& v) {
    if (v.link_rate <= 0) return SIZE_MAX;
    return std::max(size_t(4096), size_t(v.link_rate * 0.25));
}

void read_input(TerminalView& v) {
    ConsoleState& s = *v.base;
    if (!s.terminal.raw || s.terminal_gone) return;
    std::string raw;
    read_terminal_keys(s, &raw);
    scan_terminal_replies(v.replies, reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    take_reports(v);
}

// --- Geometry ---

void read_window_size(TerminalView& v) {
    struct winsize ws;
    if (ioctl(v.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
    v.columns = ws.ws_col;
    v.rows = ws.ws_row;
    // Pixel sizes that do not divide evenly include some padding: trust only the exact ones.
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_xpixel % ws.ws_col == 0 && ws.ws_ypixel % ws.ws_row == 0) {
        v.cell_width = ws.ws_xpixel / ws.ws_col;
        v.cell_height = ws.ws_ypixel / ws.ws_row;
    }
}

void take_cell_size_from_replies(TerminalView& v) {
    const TerminalReplies& r = v.replies;
    if (r.cell_width > 0 && r.cell_height > 0) {
        v.cell_width = r.cell_width;
        v.cell_height = r.cell_height;
    } else if (r.area_width > 0 && r.area_height > 0 && r.area_width % v.columns == 0 &&
               r.area_height % v.rows == 0) {
        v.cell_width = r.area_width / v.columns;
        v.cell_height = r.area_height / v.rows;
    }
}

bool known_cell_size(const TerminalView& v) { return v.cell_width > 0 && v.cell_height > 0; }

// Sixel: the picture centred when the terminal is larger, its top part when smaller, and
// never on the last row, whose filling would scroll the screen.
void place_sixel_picture(TerminalView& v) {
    v.picture_row = 1, v.picture_column = 1;
    v.visible_height = frame_height;
    if (!known_cell_size(v)) return;
    const int usable_height = (v.rows - 1) * v.cell_height;
    if (usable_height >= frame_height)
        v.picture_row = 1 + (usable_height - frame_height) / 2 / v.cell_height;
    else
        v.visible_height = std::max(6, usable_height - usable_height % 6);
    const int width = v.columns * v.cell_width;
    if (width > frame_width) v.picture_column = 1 + (width - frame_width) / 2 / v.cell_width;
}

int symbol_tags() {
    if (!locale_is_utf8()) return CHAFA_SYMBOL_TAG_SPACE;
    int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF;
    if (term_contains("linux")) return tags;  // the console font has the halves, no more
    tags |= CHAFA_SYMBOL_TAG_QUAD;
    // Terminals that draw the sextants themselves, whatever the font.
    const char* program = std::getenv("TERM_PROGRAM");
    if (term_contains("kitty") || term_contains("foot") || term_contains("wezterm") || term_contains("contour") ||
        (program && std::strcmp(program, "WezTerm") == 0))
        tags |= CHAFA_SYMBOL_TAG_SEXTANT;
    return tags;
}

// Blocks: a picture as large as the terminal allows at the picture's proportions.
void make_block_picture(TerminalView& v) {
    float font_ratio = known_cell_size(v) ? float(v.cell_width) / float(v.cell_height) : 0.5f;
    gint width = v.columns, height = v.rows;
    chafa_calc_canvas_geometry(frame_width, frame_height, &width, &height, font_ratio, TRUE, FALSE);
    width = std::clamp(width, 1, v.columns);
    height = std::clamp(height, 1, v.rows);
    close_block_renderer(v.blocks);
    open_block_renderer(v.blocks, width, height, v.symbol_tags, v.true_colour);
    resize_cells(v.shown, width, height);
    resize_cells(v.next, width, height);
    v.picture_row = 1 + (v.rows - height) / 2;
    v.picture_column = 1 + (v.columns - width) / 2;
}

// Everything again from a black screen: at the start and after a resize.
void start_over(TerminalView& v) {
    v.pending += "\x1b[0m";
    v.pending += v.true_colour ? "\x1b[48;2;0;0;0m" : "\x1b[40m";
    v.pending += "\x1b[2J";
    v.full_redraw = true;
    v.picture_pending = v.screen != nullptr;
    if (v.sixel) {
        place_sixel_picture(v);
    } else {
        make_block_picture(v);
    }
}

void take_resize(TerminalView& v) {
    if (!window_size_changed) return;
    window_size_changed = 0;
    const int columns = v.columns, rows = v.rows;
    read_window_size(v);
    if (v.columns != columns || v.rows != rows) start_over(v);
}

// --- Presenting ---

void mark_changed(TerminalView& v, int x0, int y0, int x1, int y1) {
    if (v.dirty_x0 > v.dirty_x1) {
        v.dirty_x0 = x0, v.dirty_y0 = y0, v.dirty_x1 = x1, v.dirty_y1 = y1;
    } else {
        v.dirty_x0 = std::min(v.dirty_x0, x0);
        v.dirty_y0 = std::min(v.dirty_y0, y0);
        v.dirty_x1 = std::max(v.dirty_x1, x1);
        v.dirty_y1 = std::max(v.dirty_y1, y1);
    }
    v.picture_pending = true;
}

// The frame buffer rows changed since the last present.
struct Changed {
    int y0, y1;
};

// Sends the changed bands from where the last present stopped, up to the budget; the
// rows not sent stay marked as changed. true when all went.
bool present_sixel(TerminalView& v, const ScreenState& s, Changed changed) {
    std::vector<SixelBand> bands;
    auto unchanged = [&] {
        for (int y = std::max(changed.y0, 0); y <= std::min(changed.y1, v.visible_height - 1); ++y)
            if (std::memcmp(v.shown_pixels.data() + y * frame_width, s.frame.pixels + y * frame_width, frame_width))
                return false;
        return true;
    };
    if (!v.full_redraw && !known_cell_size(v) && unchanged()) return true;
    if (v.full_redraw || !known_cell_size(v))
        bands.push_back(SixelBand{0, 0, frame_width, v.visible_height});
    else
        bands = changed_sixel_bands(v.shown_pixels.data(), s.frame.pixels, changed.y0, changed.y1, v.cell_width,
                                    v.cell_height, v.visible_height);
    const size_t budget = present_budget(v);
    if (budget != SIZE_MAX && known_cell_size(v)) {
        // Pieces of a whole number of cell rows and sixel rows, to stop between.
        int piece = v.cell_height;
        while (piece % 6 != 0) piece += v.cell_height;
        std::vector<SixelBand> pieces;
        for (const SixelBand& b : bands)
            for (int y = b.y0; y < b.y1; y += piece) pieces.push_back(SixelBand{b.x0, y, b.x1, std::min(b.y1, y + piece)});
        bands.swap(pieces);
    }
    size_t first = 0;
    while (first < bands.size() && bands[first].y0 < v.next_sixel_row) ++first;
    if (first == bands.size()) first = 0;
    const size_t begin = v.pending.size();
    for (size_t k = 0; k < bands.size(); ++k) {
        const SixelBand& b = bands[(first + k) % bands.size()];
        if (v.pending.size() - begin >= budget) {
            v.next_sixel_row = b.y0;
            for (size_t j = k; j < bands.size(); ++j) {
                const SixelBand& left = bands[(first + j) % bands.size()];
                mark_changed(v, left.x0, left.y0, left.x1 - 1, left.y1 - 1);
            }
            return false;
        }
        append_cursor_position(v.pending, v.picture_row + (known_cell_size(v) ? b.y0 / v.cell_height : 0),
                               v.picture_column + (known_cell_size(v) ? b.x0 / v.cell_width : 0));
        encode_sixel(s, b.x0, b.y0, b.x1, b.y1, v.pending);
        for (int y = b.y0; y < b.y1; ++y)
            std::memcpy(v.shown_pixels.data() + y * frame_width + b.x0, s.frame.pixels + y * frame_width + b.x0,
                        size_t(b.x1 - b.x0));
    }
    v.next_sixel_row = 0;
    return true;
}

// The changed cell rows made anew, and as many of the changed cells sent as the budget
// allows. true when all went.
bool present_blocks(TerminalView& v, const ScreenState& s, Changed rows_changed) {
    const int rows = v.next.rows;
    std::vector<bool> changed(size_t(rows), v.full_redraw);  // cell rows
    if (!v.full_redraw) {
        for (int y = std::max(rows_changed.y0, 0); y <= std::min(rows_changed.y1, frame_height - 1); ++y) {
            const size_t at = size_t(y) * frame_width;
            if (std::memcmp(v.shown_pixels.data() + at, s.frame.pixels + at, frame_width) == 0) continue;
            int first, last;
            cell_rows_reached(v.blocks, y, y, first, last);
            for (int r = first; r <= last; ++r) changed[size_t(r)] = true;
        }
    }
    for (int r = 0; r < rows; ++r) {
        if (!changed[size_t(r)]) continue;
        int r1 = r;
        while (r1 + 1 < rows && changed[size_t(r1 + 1)]) ++r1;
        render_block_rows(v.blocks, s, r, r1, v.next);
        r = r1;
    }
    // `next` now holds the whole picture as it should be, `shown` what the terminal has.
    std::memcpy(v.shown_pixels.data(), s.frame.pixels, v.shown_pixels.size());
    if (v.full_redraw) std::fill(v.shown.characters.begin(), v.shown.characters.end(), 0);
    return write_cell_changes(v.shown, v.next, v.true_colour, v.picture_row, v.picture_column, v.pending,
                              present_budget(v), v.next_block_row);
}

// Presents at most 30 times a second, and making pictures takes no more than a quarter
// of the processor's time.
double present_gap(const TerminalView& v) { return std::max(present_interval, 4 * v.render_cost); }

bool present_allowed(TerminalView& v, double now) {
    if (!v.pending.empty() || v.output_broken) return false;
    if (v.last_present >= 0 && now - v.last_present < present_gap(v)) return false;
    if (v.reports_outstanding > 0) {
        const double waited = now - v.report_sent;
        if (!v.reports_work && waited > first_report_timeout) {
            v.reports_off = true;  // it does not answer: the output queue alone paces
            v.reports_outstanding = 0;
        } else if (waited > report_timeout) {
            v.reports_outstanding = 0;
        } else {
            return false;
        }
    }
    return true;
}

void present(TerminalView& v) {
    const ScreenState& s = *v.screen;
    if (!v.palette_known || std::memcmp(v.palette, s.palette, sizeof v.palette) != 0) {
        std::memcpy(v.palette, s.palette, sizeof v.palette);
        v.palette_known = true;
        if (!v.sixel) set_block_palette(v.blocks, s.palette);
        v.full_redraw = true;
    }
    const size_t before = v.pending.size();
    ++v.renders;
    const double t0 = now_seconds();
    const Changed changed{v.dirty_y0, v.dirty_y1};
    v.dirty_x0 = 0, v.dirty_x1 = -1, v.dirty_y0 = 0, v.dirty_y1 = -1;
    v.picture_pending = false;
    const bool all_sent = v.sixel ? present_sixel(v, s, changed) : present_blocks(v, s, changed);
    if (!all_sent) v.picture_pending = true;
    const double cost = now_seconds() - t0;
    v.encode_seconds += cost;
    v.render_cost = v.renders == 1 ? cost : 0.8 * v.render_cost + 0.2 * cost;
    v.full_redraw = false;
    if (v.pending.size() == before) return;  // nothing the terminal does not have already
    ++v.presents;
    v.last_present = now_seconds();
    v.present_started = v.last_present;
    v.present_bytes = v.pending.size() - before;
    if (v.base->terminal.raw && !v.reports_off && !v.base->terminal_gone) {
        v.pending += "\x1b[5n";  // its answer says the picture has arrived
        ++v.reports_outstanding;
        v.report_sent = v.last_present;
    }
    flush_output(v);
}

// Everything that can be done without waiting: take a resize, pass output on, present.
void service(TerminalView& v) {
    take_resize(v);
    if (!v.pending.empty()) flush_output(v);
    if (v.picture_pending && v.screen && present_allowed(v, now_seconds())) present(v);
}

// Until the next thing to do: output the terminal can take, a reply or key, a present due.
void wait_for_events(TerminalView& v, double seconds) {
    struct pollfd fds[2];
    int n = 0;
    if (v.base->terminal.raw && !v.base->terminal_gone) fds[n++] = {0, POLLIN, 0};
    if (!v.pending.empty() && !v.output_broken) fds[n++] = {v.out_fd, POLLOUT, 0};
    if (v.picture_pending && v.pending.empty() && v.reports_outstanding == 0 && v.last_present >= 0)
        seconds = std::min(seconds, v.last_present + present_gap(v) - now_seconds());
    if (v.reports_outstanding > 0 && !v.reports_work)
        seconds = std::min(seconds, v.report_sent + first_report_timeout - now_seconds());
    const int ms = std::max(1, int(seconds * 1000 + 0.5));
    int r = poll(fds, nfds_t(n), ms);
    if (r > 0 && n > 0 && fds[0].fd == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_input(v);
    if (r > 0 && n > 0 && fds[n - 1].fd == v.out_fd && (fds[n - 1].revents & POLLOUT)) v.output_full_at = 0;
}

// --- The way in and the way back ---

void enter_view(TerminalView& v) {
    arm_screen_restore(1, restore_sequence, sizeof restore_sequence - 1);
    write_all(1, enter_sequence, sizeof enter_sequence - 1);
    v.active = true;
}

void leave_view(TerminalView& v) {
    if (!v.active) return;
    v.active = false;
    drain_output(v, 1.0);
    // Answers still on their way would land in the shell's input: wait for them a while,
    // longer for one known to come.
    const double deadline = now_seconds() + (v.reports_work && v.reports_outstanding > 0 ? 2.0 : 0.5);
    while (v.base->terminal.raw && !v.base->terminal_gone) {
        const bool awaited = (v.reports_outstanding > 0 && !v.reports_off) || !v.replies.attributes_seen;
        const double left = deadline - now_seconds();
        if (!awaited || left <= 0) break;
        wait_for_events(v, left);
    }
    if (screen_restore_armed()) {
        disarm_screen_restore();
        write_all(1, restore_sequence, sizeof restore_sequence - 1);
    }
}

// Ask the terminal what it is: its device attributes (sixel is attribute 4) and its sizes
// in pixels. Every terminal answers the attributes, so that answer comes last.
void ask_terminal(TerminalView& v) {
    static constexpr char questions[] = "\x1b[14t\x1b[16t\x1b[c";
    write_all(1, questions, sizeof questions - 1);
    const double deadline = now_seconds() + detect_timeout_ms / 1000.0;
    while (!v.replies.attributes_seen && !v.base->terminal_gone) {
        const double left = deadline - now_seconds();
        if (left <= 0) break;
        if (input_ready(0, int(left * 1000) + 1)) read_input(v);
    }
}

// --- The platform entries ---

TerminalView& view_of(void* context) { return *static_cast<TerminalView*>(context); }

void view_show(void* context, const ScreenState& screen, const Rect& changed) {
    TerminalView& v = view_of(context);
    ++v.frames;
    v.screen = &screen;
    if (!rect_empty(changed))
        mark_changed(v, std::max(changed.x0, 0), std::max(changed.y0, 0), std::min(changed.x1, frame_width - 1),
                     std::min(changed.y1, frame_height - 1));
    if (!v.active) return;
    service(v);
}

void view_wait(void* context, double seconds) {
    TerminalView& v = view_of(context);
    if (!(seconds > 0.001)) seconds = 0.001;
    if (seconds > 0.25) seconds = 0.25;
    const double deadline = now_seconds() + seconds;
    for (;;) {
        service(v);
        const double left = deadline - now_seconds();
        if (left <= 0) return;
        wait_for_events(v, left);
    }
}

KeyResult view_take_key(void* context, KeyEvent* key) {
    TerminalView& v = view_of(context);
    read_input(v);
    service(v);
    return console_next_key(*v.base, key);
}

// Redirected standard input: wait for its next byte with the picture kept going.
int view_read_input_byte(void* context) {
    TerminalView& v = view_of(context);
    return console_wait_input_byte(*v.base, &v, [](void* c, InputWait& wait) {
        TerminalView& v = view_of(c);
        service(v);
        const bool output = !v.pending.empty() && !v.output_broken;
        if (output) wait.fd = v.out_fd, wait.events = POLLOUT;
        wait.timeout_ms = v.picture_pending || output ? 5 : 100;
        return -1;
    });
}

// The text screen comes after the picture: the screen goes back to the shell's first.
void leave_for_text(TerminalView& v) {
    if (v.active && v.screen && v.screen->mode == 0) leave_view(v);
}

void view_console_write(void* context, std::string_view text) {
    TerminalView& v = view_of(context);
    leave_for_text(v);
    console_write(*v.base, text);
}

void view_console_clear(void* context) {
    TerminalView& v = view_of(context);
    leave_for_text(v);
    console_clear(*v.base);
}

}  // namespace

TerminalView* open_terminal_view(TerminalMethod method, ConsoleState& base, Platform& platform, std::string& error) {
    if (!base.output_is_terminal) {
        error = "standard output is not a terminal";
        return nullptr;
    }
    auto* v = new TerminalView;
    v->base = &base;
    // A description of our own, so that not waiting on it changes nothing for the shell's.
    if (const char* name = ttyname(1)) {
        int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) v->out_fd = fd, v->own_out_fd = true;
    }
    const char* colour_term = std::getenv("COLORTERM");
    v->true_colour = colour_term && !term_contains("linux") &&
                     (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0);
    v->reports_off = !base.input_is_terminal;
    v->stats = stats_wanted();
    v->started = now_seconds();

    start_terminal_keys(base);
    read_window_size(*v);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_window_size_change;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &v->previous_winch);
    window_size_changed = 0;

    enter_view(*v);
    if (base.terminal.raw && method != TerminalMethod::Blocks) {
        ask_terminal(*v);
        take_cell_size_from_replies(*v);
    } else {
        v->replies.attributes_seen = true;  // nothing asked, nothing to wait for
    }
    if (method == TerminalMethod::Sixel) {
        v->sixel = true;
    } else if (method == TerminalMethod::Auto && v->replies.has_sixel) {
        // Sixel unless the whole picture is known not to fit; the blocks scale to any size.
        v->sixel = !known_cell_size(*v) ||
                   (v->columns * v->cell_width >= frame_width && (v->rows - 1) * v->cell_height >= frame_height);
    }
    v->shown_pixels.assign(size_t(frame_width) * frame_height, 0);
    if (!v->sixel) v->symbol_tags = symbol_tags();
    // Whether the terminal answers CSI 5 n, learnt before a picture is in the way.
    if (base.terminal.raw) {
        v->pending += "\x1b[5n";
        v->reports_outstanding = 1;
        v->report_sent = v->present_started = now_seconds();
        v->present_bytes = 0;
    }
    start_over(*v);
    flush_output(*v);

    platform = Platform{};
    platform.context = v;
    platform.input_redirected = base.input_redirected;
    platform.time_of_day = [](void* c) { return console_time_of_day(*view_of(c).base); };
    platform.wait = view_wait;
    platform.take_key = view_take_key;
    platform.read_input_byte = view_read_input_byte;
    platform.show = view_show;
    platform.console_write = view_console_write;
    platform.console_clear = view_console_clear;
    return v;
}

void close_terminal_view(TerminalView* v) {
    if (!v) return;
    leave_view(*v);
    sigaction(SIGWINCH, &v->previous_winch, nullptr);
    close_block_renderer(v->blocks);
    if (v->own_out_fd) close(v->out_fd);
    if (v->stats) {
        double seconds = now_seconds() - v->started;
        if (seconds <= 0) seconds = 1e-9;
        char text[320];
        std::snprintf(text, sizeof text,
                      "korvell: %s (%dx%d cells of %dx%d pixels), %ld frames, %ld pictures made in %.2f ms each, "
                      "%ld sent in %.1f s (%.1f/s, %.0f bytes each), paced by %s (%.0f bytes/s, %.3f s round trip)\n",
                      v->sixel ? "sixel" : "blocks", v->columns, v->rows, v->cell_width, v->cell_height, v->frames,
                      v->renders, v->renders ? v->encode_seconds * 1000 / double(v->renders) : 0.0, v->presents,
                      seconds, double(v->presents) / seconds,
                      v->presents ? double(v->bytes_sent) / double(v->presents) : 0.0,
                      v->reports_work && !v->reports_off ? "the terminal's answers" : "its output queue",
                      v->link_rate, v->round_trip);
        write_all(2, text, std::strlen(text));
    }
    delete v;
}

// --- The module's entry points (platform/module_abi.h) ---

const char* korvell_terminal_module_version() { return KORVELL_VERSION; }

TerminalView* korvell_open_terminal_view(TerminalMethod method, ConsoleState* base, Platform* platform,
                                         std::string* error) {
    return open_terminal_view(method, *base, *platform, *error);
}

void korvell_close_terminal_view(TerminalView* view) { close_terminal_view(view); }
