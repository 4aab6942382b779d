#pragma once
// tmux's passthrough: a sequence for the terminal outside tmux, sent inside ESC P tmux; and
// ST with every ESC in it doubled. tmux 3.3 and later pass it on only with
// `set -g allow-passthrough on`, and the outer terminal's answers come back among the keys.
#include <string>
#include <string_view>

void append_passed_through(std::string& out, std::string_view sequence);
// `sequence` as it is, or passed through when `passthrough`.
inline void append_sequence(std::string& out, std::string_view sequence, bool passthrough) {
    if (passthrough)
        append_passed_through(out, sequence);
    else
        out += sequence;
}
