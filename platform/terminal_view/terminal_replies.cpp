#include "platform/terminal_view/terminal_replies.h"

#include <cstring>
#include <string_view>

#include "platform/terminal_view/kitty_graphics.h"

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

// Up to `size` - 1 bytes of `t`, the printable ones, for a message.
void keep_text(char* into, size_t size, std::string_view t) {
    size_t n = 0;
    for (char c : t)
        if (n + 1 < size && c >= 0x20 && c < 0x7F) into[n++] = c;
    into[n] = 0;
}

// The kitty graphics protocol's answer: "Gi=31;OK", or "Gi=ID,...;ERROR:message".
void take_kitty_answer(TerminalReplies& r, std::string_view t) {
    if (t.empty() || t[0] != 'G') return;
    const size_t semicolon = t.find(';');
    if (semicolon == std::string_view::npos) return;
    const std::string_view keys = t.substr(1, semicolon - 1), message = t.substr(semicolon + 1);
    unsigned long id = 0;
    for (size_t at = 0; at < keys.size();) {
        size_t end = keys.find(',', at);
        if (end == std::string_view::npos) end = keys.size();
        const std::string_view key = keys.substr(at, end - at);
        if (key.substr(0, 2) == "i=")
            for (char c : key.substr(2))
                if (c >= '0' && c <= '9' && id < 0xFFFFFFFFul) id = id * 10 + unsigned(c - '0');
        at = end + 1;
    }
    const bool ok = message == "OK";
    if (id == kitty_query_id) {
        r.kitty_answered = true;
        r.kitty_ok = ok;
    } else if (!ok) {
        ++r.kitty_failures;
    }
    if (!ok) keep_text(r.kitty_message, sizeof r.kitty_message, message);
}

// A device control string: XTVERSION's ">|name", or one of the colour answers.
void take_control_string(TerminalReplies& r, std::string_view t) {
    if (t.substr(0, 2) == ">|")
        keep_text(r.terminal_version, sizeof r.terminal_version, t.substr(2));
    else if (answers_direct_colour(t))
        r.direct_colour = true;
}

}  // namespace

void scan_terminal_replies(TerminalReplies& r, const uint8_t* bytes, size_t n) {
    // A device control string (ESC P) and an application program command (ESC _) are read
    // alike to their ESC \: `apc` says which.
    enum { Ground, Escape, Csi, Dcs, DcsEscape };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (r.state == Dcs || r.state == DcsEscape) {
            if (r.state == DcsEscape && b == '\\') {
                const std::string_view text(r.text, r.text_length);
                if (r.apc)
                    take_kitty_answer(r, text);
                else
                    take_control_string(r, text);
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
            r.state = b == '[' ? Csi : b == 'P' || b == '_' ? Dcs : Ground;
            r.apc = b == '_';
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
                ++r.attributes_count;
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
