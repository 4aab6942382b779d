#include "files/gif_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "files/gif_pixels.h"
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

// The bytes an attempt on n pixels can take at most: a code of at most 12 bits a pixel, a
// clear code every few thousand, the first and the last two; and eight bytes past them, for
// the word the bits are stored in.
size_t codes_room(size_t n) { return n + n / 2 + n / 1024 + 32; }

// The codes' bits, stored a word at a time straight into room made beforehand.
struct Bits {
    uint8_t* at;
    uint64_t pending = 0;
    int count = 0;
    void put(int code, int width) {
        pending |= uint64_t(code) << count;
        count += width;
        std::memcpy(at, &pending, 8);
        at += count >> 3;
        pending >>= count & ~7;
        count &= 7;
    }
    void flush() {
        if (count > 0) *at++ = uint8_t(pending);
        pending = 0;
        count = 0;
    }
};

// How an unchanged pixel is written: always as the transparent index (fixed); as whichever
// of its two indices continues the string being matched further, the transparent one first
// (choosing); or as the one of the two chosen beforehand for the fewest changes of index
// from pixel to pixel (fewest_changes: the longest runs, which LZW codes well).
enum class Way { fixed, choosing, fewest_changes };

template <class T>
void make_room(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// For fewest_changes: each pixel's index in e.chosen, by a shortest path through the pixels
// with an unchanged one's two indices as its two states.
void choose_runs(GifEncoder& e, size_t n, int transparent, int alphabet) {
    pick_two(e.own.data(), e.unchanged.data(), n, uint8_t(transparent), alphabet, no_index, e.chosen.data(),
             e.other.data());
    uint8_t* first = e.chosen.data();
    const uint8_t* second = e.other.data();
    uint8_t* back = e.back.data();
    constexpr uint32_t none = 1u << 30;  // the cost of a state a pixel does not have
    uint32_t cost_first = 0, cost_second = second[0] == no_index ? none : 0;
    auto step = [&](size_t i) {
        const uint8_t a0 = first[i - 1], b0 = second[i - 1], a1 = first[i], b1 = second[i];
        const uint32_t aa = cost_first + (a0 != a1), ba = cost_second + (b0 != a1);
        const uint32_t ab = cost_first + (a0 != b1), bb = cost_second + (b0 != b1);
        back[i] = uint8_t((ba < aa) | (bb < ab) << 1);
        cost_first = std::min(aa, ba);
        cost_second = b1 == no_index ? none : std::min(ab, bb);
    };
    for (size_t i = 1; i < n; ++i) {
        step(i);
        if (i + 1 == n || first[i] != first[i - 1] || second[i] != second[i - 1]) continue;
        // A pixel with the two indices of the one before leaves the two costs at most one
        // apart; from then on, while the indices stay, every step leaves them as they are
        // and chooses the same: the rest of such a run is the step after it, repeated.
        const size_t more = run_length(second + i + 1, run_length(first + i + 1, n - i - 1, first[i]), second[i]);
        if (more < 2) continue;
        step(i + 1);
        std::memset(back + i + 2, back[i + 1], more - 1);
        i += more;
    }
    int state = cost_second < cost_first ? 1 : 0;
    for (size_t i = n; i-- > 0;) {
        const int from = back[i] >> state & 1;
        if (state) first[i] = second[i];
        state = from;
    }
}

// An attempt's indices: each pixel's first (returned: e.own when every pixel is written as
// it is, else e.chosen) and, when choosing, its second in e.other.
const uint8_t* prepare(GifEncoder& e, size_t n, int transparent, int alphabet, Way way) {
    if (way == Way::fewest_changes) {
        choose_runs(e, n, transparent, alphabet);
    } else if (way == Way::choosing) {
        pick_two(e.own.data(), e.unchanged.data(), n, uint8_t(transparent), alphabet, no_index, e.chosen.data(),
                 e.other.data());
    } else if (transparent < 0) {
        return e.own.data();
    } else {
        pick_transparent(e.own.data(), e.unchanged.data(), n, uint8_t(transparent), e.chosen.data());
    }
    return e.chosen.data();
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

// One attempt's coding, prepared: the pixels `chosen` (and e.other, when choosing) coded
// into e.codes with first code size `size`. Strings are matched greedily; where both of a
// pixel's indices continue a string, the one that runs longer wins. The coding gives up
// once its bytes reach `limit`: it can only grow, so it could not be the smallest.
struct Lzw {
    const uint8_t* chosen;
    const uint8_t* other;
    size_t n;
    int size, alphabet, first;
    uint16_t* child;
    uint16_t* runs;
    uint8_t* start;  // of the codes' bytes
    size_t limit;
    Bits bits;
    int next, width;
    size_t longest[32];  // the longest run of each index that has a code

    uint16_t* row(int code) const { return child + size_t(code) * size_t(alphabet); }
    uint16_t& run_code(int symbol, size_t length) const { return runs[size_t(symbol) * (max_codes + 1) + length]; }
    void reset() {
        std::fill(child, child + size_t(alphabet) * alphabet, uint16_t(0));
        for (int k = 0; k < alphabet; ++k) longest[k] = 1, run_code(k, 1) = uint16_t(k);
        next = first;
        width = size + 1;
    }
    // False once the codes have reached the limit.
    bool emit(int code) {
        while (width < 12 && next - 1 >= (1 << width)) ++width;
        bits.put(code, width);
        return size_t(bits.at - start) < limit;
    }
    // The string `current` followed by `s` as the next code; the table starts over when full.
    bool add(int current, uint8_t s) {
        row(current)[s] = uint16_t(next);
        std::fill(row(next), row(next + 1), uint16_t(0));
        if (++next < max_codes) return true;
        const bool going = emit(alphabet);
        reset();
        return going;
    }
    // The string tree from `a` and from `b` over the pixels from i: whether the first reaches
    // at least as far as the second. The two walk side by side and stop where either ends.
    bool reaches_as_far(int a, int b, size_t i) const {
        const size_t stop = std::min(n, i + look_ahead);
        for (; i < stop; ++i) {
            int ca = row(a)[chosen[i]], cb = row(b)[chosen[i]];
            if (other[i] != no_index) {
                if (!ca) ca = row(a)[other[i]];
                if (!cb) cb = row(b)[other[i]];
            }
            if (!ca || !cb) return ca || !cb;
            a = ca;
            b = cb;
        }
        return true;
    }
    uint8_t start_index(size_t i) const {
        const uint8_t a = chosen[i];
        if (!other || other[i] == no_index) return a;
        const uint8_t b = other[i];
        return reaches_as_far(a, b, i + 1) ? a : b;
    }
};

// Without choices, runs of one index go at once: the strings of a run of one index are the
// chain run_code[index][1..longest], each its one-longer one's prefix, so the greedy match
// through a run is the longest of them that fits. Returns the last string, or -1 when the
// coding gave up.
int code_plain(Lzw& z) {
    const uint8_t* chosen = z.chosen;
    int current = chosen[0];
    size_t pure = 1;  // the current string is `pure` pixels of one index; 0: mixed
    int pure_index = current;
    for (size_t i = 1; i < z.n;) {
        const uint8_t s = chosen[i];
        if (pure && s == pure_index && z.longest[s] > pure) {
            const size_t k = 1 + run_length(chosen + i + 1, std::min(z.longest[s] - pure, z.n - i) - 1, s);
            i += k;
            pure += k;
            current = z.run_code(s, pure);
            continue;
        }
        const int c = z.row(current)[s];
        if (c) {
            // A run longer than its chain so far (it grew while the string was not known to
            // be one): the chain takes the code.
            if (pure && s == pure_index) {
                z.run_code(s, ++pure) = uint16_t(c), z.longest[s] = pure;
            } else {
                pure = 0;
            }
            current = c;
            ++i;
            continue;
        }
        if (!z.emit(current)) return -1;
        if (pure && s == pure_index) z.run_code(s, pure + 1) = uint16_t(z.next), z.longest[s] = pure + 1;
        if (!z.add(current, s)) return -1;
        current = s;
        pure = 1;
        pure_index = s;
        ++i;
    }
    return current;
}

// Through a run of `s` from the string s^pure at pixel i, with choices: how many pixels on
// from i the chain of the run's codes matches, as long as no pixel's second index continues
// the string (that one is compared by how far each reaches). The codes come from the chain,
// not from walking the table, so the steps do not wait on each other.
size_t run_with_choices(const Lzw& z, size_t i, uint8_t s, size_t pure) {
    const size_t most = std::min(z.longest[s] - pure, z.n - i);
    size_t k = 0;
    while (k < most && z.chosen[i + k] == s &&
           (z.other[i + k] == no_index || !z.row(z.run_code(s, pure + k))[z.other[i + k]]))
        ++k;
    return k;
}

// With choices: a pixel with two indices that both continue the string takes the one that
// runs longer, the first when even. Runs of one index go at once as without choices.
int code_choosing(Lzw& z) {
    const uint8_t* chosen = z.chosen;
    const uint8_t* other = z.other;
    int current = z.start_index(0);
    size_t pure = 1;  // as in code_plain
    int pure_index = current;
    for (size_t i = 1; i < z.n; ++i) {
        const uint8_t s = chosen[i];
        if (pure && s == pure_index && z.longest[s] > pure) {
            size_t k = 0;
            if (other[i] == no_index) {
                const size_t most = std::min(z.longest[s] - pure, z.n - i) - 1;
                k = 1 + run_length(other + i + 1, run_length(chosen + i + 1, most, s), no_index);
            } else {
                k = run_with_choices(z, i, s, pure);
            }
            if (k > 0) {
                i += k - 1;
                pure += k;
                current = z.run_code(s, pure);
                continue;
            }
        }
        const int ca = z.row(current)[s];
        int c = ca;
        if (other[i] != no_index) {
            if (const int cb = z.row(current)[other[i]]; cb) c = ca && z.reaches_as_far(ca, cb, i + 1) ? ca : cb;
        }
        if (c) {
            // As in code_plain: a run longer than its chain so far joins it.
            const int taken = c == ca ? s : other[i];
            if (pure && taken == pure_index) {
                z.run_code(taken, ++pure) = uint16_t(c);
                z.longest[taken] = std::max(z.longest[taken], pure);
            } else {
                pure = 0;
            }
            current = c;
            continue;
        }
        if (!z.emit(current)) return -1;
        const uint8_t start = z.start_index(i);
        if (pure && start == pure_index) z.run_code(start, pure + 1) = uint16_t(z.next), z.longest[start] = pure + 1;
        if (!z.add(current, start)) return -1;
        current = start;
        pure = 1;
        pure_index = start;
    }
    return current;
}

// The coding of one prepared attempt (its first indices `chosen`) into e.codes; false when
// it gave up at `limit` bytes.
bool lzw(GifEncoder& e, const uint8_t* chosen, size_t n, int size, bool choosing, size_t limit) {
    const int alphabet = 1 << size;
    Lzw z{chosen,
          choosing ? e.other.data() : nullptr,
          n,
          size,
          alphabet,
          alphabet + 2,
          e.child.data(),
          e.runs.data(),
          e.codes.data(),
          limit,
          Bits{e.codes.data()},
          0,
          0,
          {}};
    z.reset();
    if (!z.emit(alphabet)) return false;
    const int last = choosing ? code_choosing(z) : code_plain(z);
    if (last < 0 || !z.emit(last)) return false;
    if (z.next < max_codes) ++z.next;  // the entry a decoder adds for the last code
    if (!z.emit(alphabet + 1)) return false;
    z.bits.flush();
    e.codes_size = size_t(z.bits.at - z.start);
    return e.codes_size < limit;
}

}  // namespace

void gif_reserve(GifEncoder& e, size_t pixels) {
    // Capacity only: the pages are touched when a frame first needs them.
    e.own.reserve(pixels);
    e.unchanged.reserve(pixels);
    e.codes.reserve(codes_room(pixels));
    e.best.reserve(codes_room(pixels));
    e.child.reserve(size_t(max_codes) * 32);
    e.runs.reserve(size_t(max_codes + 1) * 32);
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

namespace {

// Which pixels look as before, each pixel's own index and which indices are used: by index
// where both pictures have the same colours, else by colour.
PixelUse sort_frame(GifEncoder& e, const GifFrame& f, int w, int h) {
    bool same_colours = f.before != nullptr;
    for (int i = 0; f.before && i < 16; ++i) same_colours = same_colours && f.colours[i] == f.colours_before[i];
    const size_t start = size_t(f.rect.y0) * size_t(f.stride) + size_t(f.rect.x0);
    if (!f.before || same_colours)
        return sort_pixels(f.pixels + start, f.before ? f.before + start : nullptr, size_t(f.stride), size_t(w),
                           size_t(h), f.order, e.own.data(), e.unchanged.data());
    PixelUse use;
    for (int y = 0; y < h; ++y) {
        const size_t row = start + size_t(y) * size_t(f.stride);
        uint8_t* own = e.own.data() + size_t(y) * w;
        uint8_t* unchanged = e.unchanged.data() + size_t(y) * w;
        const uint8_t* now = f.pixels + row;
        const uint8_t* before = f.before + row;
        for (int x = 0; x < w; ++x) {
            own[x] = f.order[now[x] & 15];
            unchanged[x] = f.colours[now[x] & 15] == f.colours_before[before[x] & 15];
            (unchanged[x] ? use.unchanged : use.changed) |= 1u << own[x];
            use.unchanged_count += unchanged[x];
        }
    }
    return use;
}

// One way of coding the frame, and where it stands among the ways: of two as small, the
// earlier in rank is kept.
struct Attempt {
    int rank;
    int highest, transparent;
    Way way;
    int entries;  // the frame's own colour table: its entries; 0: the screen's
};

struct Choice {
    size_t cost = SIZE_MAX;  // the codes and the colour table
    int rank = 0;
    int code_size = 0, transparent = -1, entries = 0;
};

// Codes the attempt and keeps it in e.best when it is the smallest so far. An attempt's
// cost is its codes and the colour table the index past the sixteen needs; its coding stops
// as soon as it could only come out larger than the best (or as large, and later in rank).
void try_attempt(GifEncoder& e, size_t n, const Attempt& a, Choice& best) {
    const size_t table = size_t(3 * a.entries);
    size_t limit = SIZE_MAX;
    if (best.cost != SIZE_MAX) {
        const size_t winning = best.cost + (a.rank < best.rank ? 1 : 0);  // a cost below this wins
        if (winning <= table) return;
        limit = winning - table;
    }
    const int size = code_size_for(a.highest);
    const uint8_t* chosen = prepare(e, n, a.transparent, 1 << size, a.way);
    if (!lzw(e, chosen, n, size, a.way == Way::choosing, limit)) return;
    best = Choice{e.codes_size + table, a.rank, size, a.transparent, a.entries};
    std::swap(e.best, e.codes);
    std::swap(e.best_size, e.codes_size);
}

// The smallest of the attempts: every pixel as it is, and those that look as before as the
// transparent index each way. The one with the transparent index goes first: it is most
// often the smallest, and the others then stop early.
Choice choose_coding(GifEncoder& e, size_t n, const PixelUse& use, bool own_palette) {
    const unsigned used = use.changed | use.unchanged;
    const int own_table = own_palette ? 16 : 0;
    const Attempt as_is{0, int(std::bit_width(used)) - 1, -1, Way::fixed, own_table};
    Choice best;
    if (use.unchanged_count == 0) {
        try_attempt(e, n, as_is, best);
        return best;
    }
    // The lowest index no changed pixel has, for the narrowest codes (which one matters to
    // nothing else: an unchanged pixel that has it is written the same either way). When
    // every colour changes somewhere, the one past them, in a table of 32.
    const unsigned free = ~use.changed & 0xFFFFu;
    const int t = free == 0 ? 16 : std::countr_zero(free);
    const int highest = std::max(use.changed ? int(std::bit_width(use.changed)) - 1 : 0, t);
    const int entries = t >= 16 ? 32 : own_table;
    try_attempt(e, n, Attempt{1, highest, t, Way::fixed, entries}, best);
    try_attempt(e, n, as_is, best);
    // The ways that choose have nothing to choose unless some unchanged pixel has an index
    // of its own the codes can write.
    const int alphabet = 1 << code_size_for(highest);
    const unsigned writable = alphabet >= 16 ? 0xFFFFu : (1u << alphabet) - 1;
    if ((use.unchanged & ~(1u << t) & writable) == 0) return best;
    if (n <= choosing_pixels) try_attempt(e, n, Attempt{2, highest, t, Way::choosing, entries}, best);
    if (n <= fewest_changes_pixels) try_attempt(e, n, Attempt{3, highest, t, Way::fewest_changes, entries}, best);
    return best;
}

// The graphic control extension (not disposed, the delay, the transparent index), the image
// descriptor, its colour table and the codes in sub-blocks of 255.
void put_image(const GifEncoder& e, std::vector<uint8_t>& out, const GifFrame& f, const Choice& best) {
    const int transparent = best.transparent;
    out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(1 << 2 | (transparent >= 0 ? 1 : 0))});
    put16(out, f.delay);
    out.push_back(uint8_t(transparent >= 0 ? transparent : 0));
    out.push_back(0);
    out.push_back(0x2C);
    put16(out, f.rect.x0);
    put16(out, f.rect.y0);
    put16(out, rect_width(f.rect));
    put16(out, rect_height(f.rect));
    if (best.entries > 0) {
        out.push_back(uint8_t(0x80 | (std::bit_width(unsigned(best.entries)) - 2)));
        put_colours(out, f.palette, f.order, best.entries);
    } else {
        out.push_back(0);
    }
    out.push_back(uint8_t(best.code_size));
    const size_t size = e.best_size, blocks = (size + 254) / 255;
    size_t at = out.size();
    out.resize(at + size + blocks + 1);
    for (size_t done = 0; done < size; done += 255) {
        const size_t piece = std::min<size_t>(255, size - done);
        out[at++] = uint8_t(piece);
        std::memcpy(out.data() + at, e.best.data() + done, piece);
        at += piece;
    }
    out[at] = 0;
}

}  // namespace

void gif_put_frame(GifEncoder& e, std::vector<uint8_t>& out, const GifFrame& f) {
    const int w = rect_width(f.rect), h = rect_height(f.rect);
    const size_t n = size_t(w) * size_t(h);
    for (auto* v : {&e.own, &e.unchanged, &e.chosen, &e.other, &e.back}) make_room(*v, n);
    make_room(e.codes, codes_room(n));
    make_room(e.best, codes_room(n));
    make_room(e.child, size_t(max_codes) * 32);
    make_room(e.runs, size_t(max_codes + 1) * 32);
    const PixelUse use = sort_frame(e, f, w, h);
    put_image(e, out, f, choose_coding(e, n, use, f.own_palette));
}

void gif_put_trailer(std::vector<uint8_t>& out) { out.push_back(0x3B); }
