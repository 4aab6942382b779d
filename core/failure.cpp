#include "core/failure.h"

#include <cstdio>

const char* failure_message(FailureCode code) {
    switch (code) {
    case IllegalFunctionCall: return "Illegal function call";
    case Overflow: return "Overflow";
    case OutOfMemory: return "Out of memory";
    case TypeMismatch: return "Type mismatch";
    case OutOfStackSpace: return "Out of stack space";
    }
    return "Unprintable error";
}

void fail(FailureCode code) { throw ServiceFailure{code, failure_message(code)}; }

namespace {

// The length of the well-formed UTF-8 character at the start of `s`, or 0 (overlong forms,
// surrogates and values above U+10FFFF are not characters).
size_t utf8_length(std::string_view s, char32_t& c) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t n;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, c = lead & 0x07;
    else
        return 0;
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return n;
}

}  // namespace

size_t escape_message_text(std::string_view text, char* out, size_t capacity, size_t& written) {
    static const char hex[] = "0123456789abcdef";
    size_t taken = 0;
    written = 0;
    while (taken < text.size()) {
        const std::string_view rest = text.substr(taken);
        const unsigned char byte = static_cast<unsigned char>(rest[0]);
        char32_t c = 0;
        const size_t n = byte < 0x80 ? 1 : utf8_length(rest, c);
        const bool control = byte < 0x20 || byte == 0x7F || n == 0 || (c >= 0x80 && c <= 0x9F);
        // A control character's bytes each as \xHH; a byte of no character alone.
        const size_t bytes = n == 0 ? 1 : n;
        const size_t need = control ? 4 * bytes : byte == '\\' ? 2 : bytes;
        if (written + need > capacity) break;
        for (size_t i = 0; i < bytes; ++i) {
            const unsigned char b = static_cast<unsigned char>(rest[i]);
            if (control) {
                out[written++] = '\\';
                out[written++] = 'x';
                out[written++] = hex[b >> 4];
                out[written++] = hex[b & 15];
            } else {
                if (b == '\\') out[written++] = '\\';
                out[written++] = char(b);
            }
        }
        taken += bytes;
    }
    return taken;
}

std::string escaped_message_text(std::string_view text) {
    std::string escaped;
    char chunk[256];
    while (!text.empty()) {
        size_t written = 0;
        const size_t taken = escape_message_text(text, chunk, sizeof chunk, written);
        escaped.append(chunk, written);
        text.remove_prefix(taken);
    }
    return escaped;
}

void failure_text(const ServiceFailure& failure, char* out, size_t room) {
    if (room > 0) std::snprintf(out, room, "%s (error %d)", failure.message, int(failure.code));
}
