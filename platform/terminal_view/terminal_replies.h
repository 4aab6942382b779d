#pragma once
// What the terminal says back: the primary device attributes, the sizes asked for with
// CSI 14 t and CSI 16 t, whether it takes 24-bit colours (the answers to XTGETTCAP RGB and
// to a DECRQSS of the colours just set), the answers to CSI 5 n that pace the output, the
// kitty graphics protocol's answers (ESC _ G ... ESC \) and the terminal's name and version
// (XTVERSION). Bytes of anything else pass by; a reply may arrive in pieces.
#include <cstddef>
#include <cstdint>

struct TerminalReplies {
    int state = 0;
    bool private_marker = false;
    char final_seen = 0;
    int parameters[8] = {};
    int parameter_count = 0;
    char text[64] = {};  // a control string's start, enough to hold the answers asked for
    bool apc = false;    // the control string is an application program command
    size_t text_length = 0;
    // Results.
    bool attributes_seen = false;
    int attributes_count = 0;             // device attributes answers (tmux's own, then the outer terminal's)
    bool has_sixel = false;               // attribute 4 in the device attributes
    int area_width = 0, area_height = 0;  // the text area in pixels, 0 unknown
    int cell_width = 0, cell_height = 0;  // one character cell in pixels, 0 unknown
    bool direct_colour = false;           // 24-bit colours are shown as they are
    long status_reports = 0;              // "OK" answers to CSI 5 n
    // The kitty graphics protocol: the answer to the query (kitty_query_id), and the failures
    // of the commands after it, with the last one's message.
    bool kitty_answered = false, kitty_ok = false;
    long kitty_failures = 0;
    char kitty_message[48] = {};
    char terminal_version[48] = {};  // XTVERSION's answer ("kitty(0.26.5)"), empty when none
};

void scan_terminal_replies(TerminalReplies& replies, const uint8_t* bytes, size_t n);

// The questions whose answers the scan reads for direct colour: XTGETTCAP RGB, and a
// 24-bit background of 1, 2, 3 set and asked back with DECRQSS (then reset), which a
// terminal without it answers with something else or not at all.
inline constexpr char direct_colour_questions[] = "\x1bP+q524742\x1b\\\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m";
