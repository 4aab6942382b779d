#include "platform/terminal_view/passthrough.h"

void append_passed_through(std::string& out, std::string_view sequence) {
    out += "\x1bPtmux;";
    for (char c : sequence) {
        if (c == '\x1b') out += '\x1b';
        out += c;
    }
    out += "\x1b\\";
}
