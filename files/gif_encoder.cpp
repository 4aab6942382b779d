#include "files/gif_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gfx/palette.h"

namespace {

constexpr int max_codes = 4096;  // GIF's codes are at most 12 bits
constexpr uint8_t no_index = 0xFF;

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8 & 0xFF));
}

// A colour table: palette entry i at `order[i]`, black past the sixteen.
void put_colours(std::vector<uint8_t>& out, const uint8_t palette[16][3], const uint8_t order[16], int entries) {
    Rgb rgb[16], table[32] = {};
    palette_to_rgb(palette, rgb);
    for (int i = 0; i < 16; ++i) table[order[i]] = rgb[i];
    for (int i = 0; i < entries; ++i) {
        const Rgb c = table[i];
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}

// The narrowest first code size for indices up to `highest`; GIF's least is 2.
int code_size_for(int highest) { return std::max(2, int(std::bit_width(unsigned(highest)))); }

struct Bits {
    std::vector<uint8_t>& out;
    uint64_t pending = 0;
    int count = 0;
    void put(int code, int width) {
        pending |= uint64_t(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(uint8_t(pending));
            pending >>= 8;
            count -= 8;
        }
    }
    void flush() {
        if (count > 0) out.push_back(uint8_t(pending));
        pending = 0;
        count = 0;
    }
};

// How an unchanged pixel is written: always as the transparent index (fixed); as whichever
// of its two indices continues the string being matched further, the transparent one first
// (choosing); or as the one of the two chosen beforehand for the fewest changes of index
// from pixel to pixel (fewest_changes: the longest runs, which LZW codes well).
enum class Way { fixed, choosing, fewest_changes };

// The indices each pixel may be written as: its own in e.chosen, or for an unchanged one the
// transparent index there and its own in e.other (no_index when that is the same, or when
// the attempt's codes are too narrow for it).
void two_ways(GifEncoder& e, size_t n, int transparent, int alphabet) {
    e.chosen.resize(n);
    e.other.resize(n);
    const uint8_t* own = e.own.data();
    const uint8_t* unchanged = e.unchanged.data();
    uint8_t* first = e.chosen.data();
    uint8_t* second = e.other.data();
    const uint8_t t = uint8_t(transparent);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t o = own[i];
        first[i] = unchanged[i] ? t : o;
        second[i] = unchanged[i] && o != t && o < alphabet ? o : no_index;
    }
}

// For fewest_changes: each pixel's index in e.chosen, by a shortest path through the pixels
// with an unchanged one's two indices as its two states.
void choose_runs(GifEncoder& e, size_t n, int transparent, int alphabet) {
    two_ways(e, n, transparent, alphabet);
    e.back.resize(n);
    uint8_t* first = e.chosen.data();
    const uint8_t* second = e.other.data();
    uint8_t* back = e.back.data();
    constexpr uint32_t none = 1u << 30;  // the cost of a state a pixel does not have
    uint32_t cost_first = 0, cost_second = second[0] == no_index ? none : 0;
    for (size_t i = 1; i < n; ++i) {
        const uint8_t a0 = first[i - 1], b0 = second[i - 1], a1 = first[i], b1 = second[i];
        const uint32_t aa = cost_first + (a0 != a1), ba = cost_second + (b0 != a1);
        const uint32_t ab = cost_first + (a0 != b1), bb = cost_second + (b0 != b1);
        back[i] = uint8_t((ba < aa) | (bb < ab) << 1);
        cost_first = std::min(aa, ba);
        cost_second = b1 == no_index ? none : std::min(ab, bb);
    }
    int state = cost_second < cost_first ? 1 : 0;
    for (size_t i = n; i-- > 0;) {
        const int from = back[i] >> state & 1;
        if (state) first[i] = second[i];
        state = from;
    }
}

// An attempt's indices: each pixel's first in e.chosen and, when choosing, its second in
// e.other.
void prepare(GifEncoder& e, size_t n, int transparent, int alphabet, Way way) {
    if (way == Way::fewest_changes) {
        choose_runs(e, n, transparent, alphabet);
    } else if (way == Way::choosing) {
        two_ways(e, n, transparent, alphabet);
    } else {
        e.chosen.resize(n);
        uint8_t* chosen = e.chosen.data();
        const uint8_t* own = e.own.data();
        if (transparent < 0) {
            std::memcpy(chosen, own, n);
        } else {
            const uint8_t* unchanged = e.unchanged.data();
            const uint8_t t = uint8_t(transparent);
            for (size_t i = 0; i < n; ++i) chosen[i] = unchanged[i] ? t : own[i];
        }
    }
}

// The ways that choose cost most and gain least on large frames (a run without pauses has a
// frame of nearly the whole picture every two hundredths): frames above these many pixels
// do without them. The shortest path is a chain of dependent steps, a pass slower than
// the LZW coding itself; on the four runs of bench/record_size.py it gains 0.08 % below this
// size and another 0.07 % above it, for two thirds more time.
constexpr size_t choosing_pixels = 65536;
constexpr size_t fewest_changes_pixels = 16384;

// How far ahead the ways that choose look to compare two strings: enough for the runs of a
// frame's rows, bounded so that a frame costs a few passes over its pixels.
constexpr size_t look_ahead = 48;

// One attempt, prepared: the pixels coded into e.codes with first code size `size`. Strings
// are matched greedily; where both of a pixel's indices continue a string, the one that
// runs longer wins.
void lzw(GifEncoder& e, size_t n, int size, bool choosing) {
    const int alphabet = 1 << size;
    const int clear = alphabet, end = alphabet + 1, first = alphabet + 2;
    const uint8_t* chosen = e.chosen.data();
    const uint8_t* other = choosing ? e.other.data() : nullptr;
    uint16_t* child = e.child.data();
    auto row = [&](int code) { return child + size_t(code) * size_t(alphabet); };
    auto reset = [&] { std::fill(child, child + size_t(alphabet) * alphabet, uint16_t(0)); };
    // The string tree from `node` over the pixels from i: how far it reaches.
    auto reach = [&](int node, size_t i) {
        const size_t stop = std::min(n, i + look_ahead);
        size_t length = 0;
        for (; i < stop; ++i, ++length) {
            int c = row(node)[chosen[i]];
            if (!c && other[i] != no_index) c = row(node)[other[i]];
            if (!c) break;
            node = c;
        }
        return length;
    };
    auto start = [&](size_t i) {
        const uint8_t a = chosen[i];
        if (!choosing || other[i] == no_index) return a;
        const uint8_t b = other[i];
        return reach(b, i + 1) > reach(a, i + 1) ? b : a;
    };

    e.codes.clear();
    Bits bits{e.codes};
    int next = first, width = size + 1;
    auto emit = [&](int code) {
        while (width < 12 && next - 1 >= (1 << width)) ++width;
        bits.put(code, width);
    };
    reset();
    emit(clear);
    int current = start(0);
    if (!choosing) {
        // Without choices, runs of one index go at once: the strings of a run of one index
        // are the chain run_code[index][1..longest], each its one-longer one's prefix, so
        // the greedy match through a run is the longest of them that fits.
        uint16_t* runs = e.runs.data();
        size_t longest[32];
        auto run_code = [&](int symbol, size_t length) -> uint16_t& {
            return runs[size_t(symbol) * (max_codes + 1) + length];
        };
        auto reset_runs = [&] {
            for (int k = 0; k < alphabet; ++k) longest[k] = 1, run_code(k, 1) = uint16_t(k);
        };
        reset_runs();
        size_t pure = 1;  // the current string is `pure` pixels of one index; 0: mixed
        int pure_index = current;
        for (size_t i = 1; i < n;) {
            const uint8_t s = chosen[i];
            if (pure && s == pure_index && longest[s] > pure) {
                const size_t most = std::min(longest[s] - pure, n - i);
                size_t k = 1;
                while (k < most && chosen[i + k] == s) ++k;
                const size_t to = pure + k;
                i += to - pure;
                pure = to;
                current = run_code(s, to);
                continue;
            }
            const int c = row(current)[s];
            if (c) {
                current = c;
                pure = 0;
                ++i;
                continue;
            }
            emit(current);
            row(current)[s] = uint16_t(next);
            std::fill(row(next), row(next + 1), uint16_t(0));
            if (pure && s == pure_index) run_code(s, pure + 1) = uint16_t(next), longest[s] = pure + 1;
            if (++next == max_codes) {
                emit(clear);
                next = first;
                width = size + 1;
                reset();
                reset_runs();
            }
            current = s;
            pure = 1;
            pure_index = s;
            ++i;
        }
    } else {
        for (size_t i = 1; i < n; ++i) {
            const int ca = row(current)[chosen[i]];
            if (other[i] != no_index) {
                const int cb = row(current)[other[i]];
                if (ca && cb) {
                    current = reach(ca, i + 1) >= reach(cb, i + 1) ? ca : cb;
                    continue;
                }
                if (cb) {
                    current = cb;
                    continue;
                }
            }
            if (ca) {
                current = ca;
                continue;
            }
            emit(current);
            const uint8_t s = start(i);
            row(current)[s] = uint16_t(next);
            std::fill(row(next), row(next + 1), uint16_t(0));
            if (++next == max_codes) {
                emit(clear);
                next = first;
                width = size + 1;
                reset();
            }
            current = s;
        }
    }
    emit(current);
    if (next < max_codes) ++next;  // the entry a decoder adds for the last code
    emit(end);
    bits.flush();
}

}  // namespace

void gif_reserve(GifEncoder& e, size_t pixels) {
    e.own.reserve(pixels);
    e.unchanged.reserve(pixels);
    e.codes.reserve(pixels * 3 / 2 + 16);
    e.best.reserve(pixels * 3 / 2 + 16);
    e.child.resize(size_t(max_codes) * 32);
    e.runs.resize(size_t(max_codes + 1) * 32);
    e.chosen.reserve(pixels);
    e.other.reserve(pixels);
    e.back.reserve(pixels);
}

void gif_put_header(std::vector<uint8_t>& out, int width, int height, const uint8_t palette[16][3],
                    const uint8_t order[16]) {
    static const char signature[] = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    put16(out, width);
    put16(out, height);
    // A colour table of 16, colour resolution 6 (the palette's 6-bit levels).
    out.push_back(0x80 | (6 - 1) << 4 | 3);
    out.push_back(0);  // background
    out.push_back(0);  // square pixels
    put_colours(out, palette, order, 16);
    // Loop forever.
    static const uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                   'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    out.insert(out.end(), loop, loop + sizeof loop);
}

void gif_put_frame(GifEncoder& e, std::vector<uint8_t>& out, const GifFrame& f) {
    if (e.child.size() < size_t(max_codes) * 32) e.child.resize(size_t(max_codes) * 32);
    if (e.runs.size() < size_t(max_codes + 1) * 32) e.runs.resize(size_t(max_codes + 1) * 32);
    const int w = rect_width(f.rect), h = rect_height(f.rect);
    const size_t n = size_t(w) * size_t(h);
    e.own.resize(n);
    e.unchanged.resize(n);
    // Which pixels look as before: by index where both pictures have the same colours (a
    // loop the compiler makes wide), else by colour.
    bool same_colours = f.before != nullptr;
    for (int i = 0; f.before && i < 16; ++i) same_colours = same_colours && f.colours[i] == f.colours_before[i];
    size_t changed_of[16] = {}, unchanged_of[16] = {};
    for (int y = 0; y < h; ++y) {
        const size_t row = size_t(f.rect.y0 + y) * size_t(f.stride) + size_t(f.rect.x0);
        uint8_t* own = e.own.data() + size_t(y) * w;
        uint8_t* unchanged = e.unchanged.data() + size_t(y) * w;
        const uint8_t* now = f.pixels + row;
        if (!f.before) {
            for (int x = 0; x < w; ++x) own[x] = f.order[now[x] & 15], unchanged[x] = 0;
        } else if (same_colours) {
            const uint8_t* before = f.before + row;
            for (int x = 0; x < w; ++x) {
                own[x] = f.order[now[x] & 15];
                unchanged[x] = (now[x] & 15) == (before[x] & 15);
            }
        } else {
            const uint8_t* before = f.before + row;
            for (int x = 0; x < w; ++x) {
                own[x] = f.order[now[x] & 15];
                unchanged[x] = f.colours[now[x] & 15] == f.colours_before[before[x] & 15];
            }
        }
        for (int x = 0; x < w; ++x) ++(unchanged[x] ? unchanged_of : changed_of)[own[x]];
    }
    unsigned used = 0, used_changed = 0;
    size_t unchanged_count = 0;
    for (int i = 0; i < 16; ++i) {
        if (changed_of[i] + unchanged_of[i]) used |= 1u << i;
        if (changed_of[i]) used_changed |= 1u << i;
        unchanged_count += unchanged_of[i];
    }

    // The smallest of the attempts: every pixel as it is, and those that look as before as
    // the transparent index each way. An attempt's cost is its codes and the colour table
    // the index past the sixteen needs.
    struct Choice {
        size_t cost = SIZE_MAX;
        int code_size = 0, transparent = -1;
        int entries = 0;  // the frame's own colour table: its entries; 0: the screen's
    } best;
    const int own_table = f.own_palette ? 16 : 0;
    auto attempt = [&](int highest, int transparent, Way way, int entries) {
        const int size = code_size_for(highest);
        prepare(e, n, transparent, 1 << size, way);
        lzw(e, n, size, way == Way::choosing);
        const size_t cost = e.codes.size() + size_t(3 * entries);
        if (cost >= best.cost) return;
        best = Choice{cost, size, transparent, entries};
        std::swap(e.best, e.codes);
    };
    attempt(int(std::bit_width(used)) - 1, -1, Way::fixed, own_table);
    if (unchanged_count > 0) {
        // The lowest index no changed pixel has, for the narrowest codes (which one matters
        // to nothing else: an unchanged pixel that has it is written the same either way).
        // When every colour changes somewhere, the one past them, in a table of 32.
        const unsigned free = ~used_changed & 0xFFFFu;
        const int t = free == 0 ? 16 : std::countr_zero(free);
        const int highest = std::max(used_changed ? int(std::bit_width(used_changed)) - 1 : 0, t);
        // The ways that choose have nothing to choose unless some unchanged pixel has an
        // index of its own the codes can write.
        size_t two_ways_count = 0;
        for (int i = 0; i < 16; ++i)
            if (i != t && i < (1 << code_size_for(highest))) two_ways_count += unchanged_of[i];
        for (Way way : {Way::fixed, Way::choosing, Way::fewest_changes}) {
            if (way != Way::fixed && two_ways_count == 0) break;
            if (way == Way::choosing && n > choosing_pixels) continue;
            if (way == Way::fewest_changes && n > fewest_changes_pixels) continue;
            attempt(highest, t, way, t >= 16 ? 32 : own_table);
        }
    }

    // Graphic control: not disposed, the delay, the transparent index.
    const int transparent = best.transparent;
    out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(1 << 2 | (transparent >= 0 ? 1 : 0))});
    put16(out, f.delay);
    out.push_back(uint8_t(transparent >= 0 ? transparent : 0));
    out.push_back(0);
    out.push_back(0x2C);
    put16(out, f.rect.x0);
    put16(out, f.rect.y0);
    put16(out, w);
    put16(out, h);
    if (best.entries > 0) {
        out.push_back(uint8_t(0x80 | (std::bit_width(unsigned(best.entries)) - 2)));
        put_colours(out, f.palette, f.order, best.entries);
    } else {
        out.push_back(0);
    }
    out.push_back(uint8_t(best.code_size));
    for (size_t at = 0; at < e.best.size(); at += 255) {
        const size_t piece = std::min<size_t>(255, e.best.size() - at);
        out.push_back(uint8_t(piece));
        out.insert(out.end(), e.best.begin() + long(at), e.best.begin() + long(at + piece));
    }
    out.push_back(0);
}

void gif_put_trailer(std::vector<uint8_t>& out) { out.push_back(0x3B); }
