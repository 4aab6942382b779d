#include "platform/terminal_view/terminal_replies.h"

#include <cstring>
#include <string_view>

namespace {

// A device control string's answer: "1+r524742..." (XTGETTCAP RGB known), or
// "1$r...m" (DECRQSS of the colours) holding the background asked for as 48;2;1;2;3 or
// 48:2::1:2:3, the forms terminals answer with.
bool answers_direct_colour(std::string_view t) {
    if (t.substr(0, 9) == "1+r524742") return true;
    if (t.substr(0, 3) != "1$r" || t.empty() || t.back() != 'm') return false;
    std::string_view numbers[16];
    int count = 0;
    size_t start = 3;
    for (size_t i = 3; i < t.size() && count < 16; ++i)
        if (t[i] == ';' || t[i] == ':' || t[i] == 'm') {
            numbers[count++] = t.substr(start, i - start);
            start = i + 1;
        }
    for (int k = 0; k + 4 < count; ++k) {
        if (numbers[k] != "48" || numbers[k + 1] != "2") continue;
        int at = k + 2;
        if (numbers[at].empty() && at + 3 < count) ++at;  // the colour space left out
        if (at + 2 < count && numbers[at] == "1" && numbers[at + 1] == "2" && numbers[at + 2] == "3") return true;
    }
    return false;
}

}  // namespace

void scan_terminal_replies(TerminalReplies& r, const uint8_t* bytes, size_t n) {
    enum { Ground, Escape, Csi, Dcs, DcsEscape };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (r.state == Dcs || r.state == DcsEscape) {
            if (r.state == DcsEscape && b == '\\') {
                if (answers_direct_colour(std::string_view(r.text, r.text_length))) r.direct_colour = true;
                r.state = Ground;
                continue;
            }
            if (b == 0x1B) {
                r.state = DcsEscape;
                continue;
            }
            if (r.state == DcsEscape) {
                r.state = Escape;  // a new sequence after all: this byte follows its Esc
            } else {
                if (r.text_length < sizeof r.text) r.text[r.text_length++] = char(b);
                continue;
            }
        }
        if (b == 0x1B) {
            r.state = Escape;
            continue;
        }
        if (r.state == Escape) {
            r.state = b == '[' ? Csi : b == 'P' ? Dcs : Ground;
            r.private_marker = false;
            r.parameter_count = 0;
            r.parameters[0] = 0;
            r.text_length = 0;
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
