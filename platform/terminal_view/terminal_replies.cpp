#include "platform/terminal_view/terminal_replies.h"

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
