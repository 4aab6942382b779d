#include "platform/terminal_keys.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/cp437.h"

namespace {

KeyEvent extended(uint8_t scan) { return KeyEvent{0, scan}; }

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
PcShift shift_from_parameter(int m) {
    if (m < 2) return PcShift::None;
    int bits = m - 1;
    if (bits & (2 | 8)) return PcShift::Alt;
    if (bits & 4) return PcShift::Ctrl;
    return PcShift::Shift;
}

enum class Parsed { Key, Drop, Incomplete };

struct ParseResult {
    Parsed kind;
    size_t length;  // bytes taken, for Key and Drop
    KeyEvent key;
};

ParseResult key_result(size_t length, KeyEvent key) { return ParseResult{Parsed::Key, length, key}; }
ParseResult drop_result(size_t length) { return ParseResult{Parsed::Drop, length, KeyEvent{0, 0}}; }
constexpr ParseResult incomplete = {Parsed::Incomplete, 0, {0, 0}};

ParseResult pc_key_result(size_t length, PcKey key, PcShift shift) {
    return key_result(length, extended(pc_scan_code(key, shift)));
}

// Cursor-key finals shared by ESC [ and ESC O.
bool cursor_final(uint8_t final, PcKey& key) {
    switch (final) {
    case 'A': key = PcKey::Up; return true;
    case 'B': key = PcKey::Down; return true;
    case 'C': key = PcKey::Right; return true;
    case 'D': key = PcKey::Left; return true;
    case 'H': key = PcKey::Home; return true;
    case 'F': key = PcKey::End; return true;
    case 'P': key = PcKey::F1; return true;
    case 'Q': key = PcKey::F2; return true;
    case 'R': key = PcKey::F3; return true;
    case 'S': key = PcKey::F4; return true;
    default: return false;
    }
}

// The number of ESC [ n ~ (VT220, linux console, rxvt).
bool tilde_key(int n, PcKey& key) {
    switch (n) {
    case 1:
    case 7: key = PcKey::Home; return true;
    case 2: key = PcKey::Ins; return true;
    case 3: key = PcKey::Del; return true;
    case 4:
    case 8: key = PcKey::End; return true;
    case 5: key = PcKey::PgUp; return true;
    case 6: key = PcKey::PgDn; return true;
    case 11: key = PcKey::F1; return true;
    case 12: key = PcKey::F2; return true;
    case 13: key = PcKey::F3; return true;
    case 14: key = PcKey::F4; return true;
    case 15: key = PcKey::F5; return true;
    case 17: key = PcKey::F6; return true;
    case 18: key = PcKey::F7; return true;
    case 19: key = PcKey::F8; return true;
    case 20: key = PcKey::F9; return true;
    case 21: key = PcKey::F10; return true;
    case 23: key = PcKey::F11; return true;
    case 24: key = PcKey::F12; return true;
    default: return false;
    }
}

// Up to two numeric parameters "n;m"; absent ones are -1. false for anything else.
bool read_parameters(const uint8_t* p, size_t n, int& first, int& second) {
    first = second = -1;
    int* target = &first;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (*target < 0) *target = 0;
            *target = *target * 10 + (c - '0');
            if (*target > 9999) return false;
        } else if (c == ';' && target == &first) {
            if (first < 0) first = 1;
            target = &second;
        } else {
            return false;
        }
    }
    return true;
}

// The control sequence ESC [ ... at buf[0]; buf[1] is '['.
ParseResult parse_csi(const uint8_t* buf, size_t len) {
    if (len < 3) return incomplete;
    if (buf[2] == '[') {  // linux console F1..F5: ESC [ [ A..E
        if (len < 4) return incomplete;
        uint8_t c = buf[3];
        if (c >= 'A' && c <= 'E') return pc_key_result(4, PcKey(uint8_t(PcKey::F1) + (c - 'A')), PcShift::None);
        return drop_result(4);
    }
    size_t j = 2;
    while (j < len && buf[j] >= 0x30 && buf[j] <= 0x3F) ++j;
    size_t params_end = j;
    // rxvt ends its Shift forms with '$', which is otherwise an intermediate byte.
    if (j < len && buf[j] == '$' && j > 2) {
        int n, m;
        PcKey key;
        if (read_parameters(buf + 2, params_end - 2, n, m) && m < 0 && tilde_key(n, key))
            return pc_key_result(j + 1, key, PcShift::Shift);
        return drop_result(j + 1);
    }
    while (j < len && buf[j] >= 0x20 && buf[j] <= 0x2F) ++j;
    if (j == len) return len >= sizeof(KeyDecoder::pending) ? drop_result(len) : incomplete;
    uint8_t final = buf[j];
    if (final < 0x40 || final > 0x7E) return drop_result(j);  // broken off: drop up to the stray byte
    size_t length = j + 1;
    if (j != params_end) return drop_result(length);  // intermediates: nothing of ours
    int n, m;
    if (!read_parameters(buf + 2, params_end - 2, n, m)) return drop_result(length);
    PcKey key;
    if (final == '~' || final == '^' || final == '@') {
        if (!tilde_key(n, key)) return drop_result(length);
        PcShift shift = final == '~' ? shift_from_parameter(m) : PcShift::Ctrl;
        return pc_key_result(length, key, shift);
    }
    if (final == 'Z' && n < 0) return key_result(length, extended(15));  // Shift+Tab
    if (final >= 'a' && final <= 'd' && n < 0) {                         // rxvt Shift+arrows
        static constexpr PcKey arrows[] = {PcKey::Up, PcKey::Down, PcKey::Right, PcKey::Left};
        return pc_key_result(length, arrows[final - 'a'], PcShift::Shift);
    }
    if (cursor_final(final, key) && (n < 0 || n == 1)) return pc_key_result(length, key, shift_from_parameter(m));
    return drop_result(length);
}

// ESC O ... (xterm application cursor and keypad keys, rxvt Ctrl+arrows); buf[1] is 'O'.
ParseResult parse_ss3(const uint8_t* buf, size_t len) {
    size_t j = 2;
    while (j < len && ((buf[j] >= '0' && buf[j] <= '9') || buf[j] == ';')) ++j;
    if (j == len) return len >= sizeof(KeyDecoder::pending) ? drop_result(len) : incomplete;
    uint8_t final = buf[j];
    size_t length = j + 1;
    if (final < 0x40 || final > 0x7E) return drop_result(j);
    int n, m;
    if (!read_parameters(buf + 2, j - 2, n, m)) return drop_result(length);
    int modifier = m >= 0 ? m : n;  // old xterm: ESC O 5 A
    PcKey key;
    if (cursor_final(final, key)) return pc_key_result(length, key, shift_from_parameter(modifier));
    if (j != 2) return drop_result(length);
    if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrows
        static constexpr PcKey arrows[] = {PcKey::Up, PcKey::Down, PcKey::Right, PcKey::Left};
        return pc_key_result(length, arrows[final - 'a'], PcShift::Ctrl);
    }
    if (final >= 'p' && final <= 'y') return key_result(length, KeyEvent{uint8_t('0' + (final - 'p')), 0});
    switch (final) {  // the rest of the application keypad
    case 'M': return key_result(length, KeyEvent{13, 28});
    case 'n': return key_result(length, KeyEvent{'.', 83});
    case 'k': return key_result(length, KeyEvent{'+', 78});
    case 'm': return key_result(length, KeyEvent{'-', 74});
    case 'j': return key_result(length, KeyEvent{'*', 55});
    case 'o': return key_result(length, KeyEvent{'/', 53});
    case 'X': return key_result(length, KeyEvent{'=', 0});
    default: return drop_result(length);
    }
}

// The second byte of ESC P, ESC ], ESC _, ESC ^ and ESC X, which open a control string; a
// terminal sends these only as answers, never for a key (Alt+Shift+P and the like are given
// up for them).
bool opens_control_string(uint8_t c) { return c == 'P' || c == ']' || c == '_' || c == '^' || c == 'X'; }

// The C1 forms of the same: DCS, OSC, APC, PM, SOS. None is a UTF-8 lead byte.
bool opens_eight_bit_string(uint8_t b) { return b == 0x90 || b == 0x9D || b == 0x9F || b == 0x9E || b == 0x98; }

// An escape sequence at buf[0] (which is ESC).
ParseResult parse_escape(const uint8_t* buf, size_t len) {
    if (len < 2) return incomplete;
    uint8_t c = buf[1];
    if (c == '[') return parse_csi(buf, len);
    if (c == 'O') return parse_ss3(buf, len);
    if (c == 0x1B) return key_result(1, KeyEvent{27, 1});  // Esc, then whatever the second starts
    if (c >= 0x20 && c < 0x7F) {                           // Meta sends Esc: Alt with the key
        uint8_t scan = pc_alt_scan_code(char(c));
        if (scan != 0) return key_result(2, extended(scan));
        return drop_result(2);
    }
    return drop_result(2);
}

// A UTF-8 sequence at buf[0] (a byte from 0x80 on).
ParseResult parse_utf8(const uint8_t* buf, size_t len) {
    uint8_t b = buf[0];
    size_t need;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        cp = b & 0x07;
    } else {
        return drop_result(1);
    }
    for (size_t i = 1; i < need; ++i) {
        if (i >= len) return incomplete;
        if ((buf[i] & 0xC0) != 0x80) return drop_result(i);
        cp = (cp << 6) | (buf[i] & 0x3F);
    }
    // An overlong form is no character: it would smuggle in a NUL (read as Ctrl+Break) or Esc.
    if ((need == 3 && cp < 0x800) || (need == 4 && cp < 0x10000)) return drop_result(need);
    int code = unicode_to_cp437(cp);
    if (code < 0) return drop_result(need);
    return key_result(need, KeyEvent{uint8_t(code), 0});
}

ParseResult parse_plain(uint8_t b) {
    switch (b) {
    case 0: return key_result(1, extended(3));  // Ctrl+Space / Ctrl+2
    case 8:
    case 127: return key_result(1, KeyEvent{8, 14});
    case 9: return key_result(1, KeyEvent{9, 15});
    case 10:
    case 13: return key_result(1, KeyEvent{13, 28});
    default: return key_result(1, KeyEvent{b, 0});
    }
}

}  // namespace

void abandon_control_string(KeyDecoder& decoder) { decoder.string = ControlString::None; }

size_t decode_terminal_keys(KeyDecoder& decoder, const uint8_t* bytes, size_t n, bool more_may_follow, KeyEvent* out,
                            size_t capacity) {
    std::vector<uint8_t> buf(decoder.pending, decoder.pending + decoder.count);
    if (n > 0) buf.insert(buf.end(), bytes, bytes + n);
    decoder.count = 0;
    size_t i = 0, k = 0;
    while (i < buf.size() && k < capacity) {
        if (decoder.string != ControlString::None) {
            // Inside a control string: everything up to its end goes. ST is ESC \ (or C1's
            // 0x9C after a C1 start), an OSC may end at BEL, and CAN or SUB cancel it. An Esc
            // before anything else starts a new sequence after all, as terminals take it.
            const uint8_t b = buf[i];
            if (decoder.string == ControlString::Escape) {
                decoder.string = ControlString::None;
                if (b == '\\')
                    ++i;
                else
                    buf.insert(buf.begin() + std::ptrdiff_t(i), uint8_t(0x1B));
                continue;
            }
            ++i;
            if (b == 0x1B)
                decoder.string = ControlString::Escape;
            else if (b == 0x18 || b == 0x1A || (b == 0x07 && decoder.string_ends_at_bel) ||
                     (b == 0x9C && decoder.string_eight_bit))
                decoder.string = ControlString::None;
            continue;
        }
        const uint8_t* p = buf.data() + i;
        const size_t len = buf.size() - i;
        if ((len >= 2 && p[0] == 0x1B && opens_control_string(p[1])) || opens_eight_bit_string(p[0])) {
            const bool eight_bit = p[0] != 0x1B;
            decoder.string = ControlString::Body;
            ++decoder.strings_opened;
            decoder.string_ends_at_bel = (eight_bit ? p[0] == 0x9D : p[1] == ']');
            decoder.string_eight_bit = eight_bit;
            i += eight_bit ? 1 : 2;
            continue;
        }
        ParseResult r = p[0] == 0x1B ? parse_escape(p, len) : p[0] >= 0x80 ? parse_utf8(p, len) : parse_plain(p[0]);
        if (r.kind == Parsed::Incomplete) {
            if (more_may_follow) break;  // wait for the rest
            // Nothing more is coming: a lone Esc stands for itself; a broken-off sequence goes.
            if (len == 1 && p[0] == 0x1B)
                r = key_result(1, KeyEvent{27, 1});
            else
                r = drop_result(len);
        }
        if (r.kind == Parsed::Key) out[k++] = r.key;
        i += r.length;
    }
    // Keep what is left (an incomplete sequence, or keys beyond `capacity`) for the next call.
    size_t rest = buf.size() - i;
    if (rest > sizeof decoder.pending) rest = sizeof decoder.pending;
    if (rest > 0) std::memcpy(decoder.pending, buf.data() + i, rest);  // buf may be empty and null
    decoder.count = rest;
    return k;
}
