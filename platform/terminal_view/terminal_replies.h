#pragma once
// What the terminal says back: the primary device attributes, the sizes asked for with
// CSI 14 t and CSI 16 t, and the answers to CSI 5 n that pace the output. Bytes of
// anything else pass by; a reply may arrive in pieces.
#include <cstddef>
#include <cstdint>

struct TerminalReplies {
    int state = 0;
    bool private_marker = false;
    char final_seen = 0;
    int parameters[8] = {};
    int parameter_count = 0;
    // Results.
    bool attributes_seen = false;
    bool has_sixel = false;               // attribute 4 in the device attributes
    int area_width = 0, area_height = 0;  // the text area in pixels, 0 unknown
    int cell_width = 0, cell_height = 0;  // one character cell in pixels, 0 unknown
    long status_reports = 0;              // "OK" answers to CSI 5 n
};

void scan_terminal_replies(TerminalReplies& replies, const uint8_t* bytes, size_t n);
