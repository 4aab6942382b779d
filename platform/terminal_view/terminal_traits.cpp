#include "platform/terminal_view/terminal_traits.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <chafa.h>

namespace {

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

ColourMode terminal_colour_mode(bool answered_direct) {
    if (term_contains("linux")) return ColourMode::Sixteen;
    const char* colour_term = std::getenv("COLORTERM");
    if (answered_direct ||
        (colour_term && (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0)))
        return ColourMode::Direct;
    if (term_contains("256col") || term_contains("direct")) return ColourMode::Palette256;
    return ColourMode::Sixteen;
}

int terminal_symbol_tags() {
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
