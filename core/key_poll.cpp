#include "core/key_poll.h"

#include "core/failure.h"

bool is_delivered_scan_code(uint8_t scan) {
    return scan == 3 || scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
           (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) || scan == 75 ||
           scan == 77 || (scan >= 79 && scan <= 140);
}

std::string poll_key(const Platform& platform) {
    if (platform.input_redirected) {
        int byte = stop_requested(platform) ? -1 : platform.read_input_byte(platform.context);
        if (byte < 0) throw InputEnded{};
        return std::string(1, char(byte));
    }
    for (;;) {
        KeyEvent key;
        const KeyResult result =
            stop_requested(platform) ? KeyResult::Ended : platform.take_key(platform.context, &key);
        if (result == KeyResult::Ended) throw InputEnded{};
        if (result == KeyResult::None) return std::string();
        if (key.character == 0 && key.scan == 0) continue;  // Ctrl+Break: look at the next key
        const bool extended = key.character == 0 || ((key.character == 224 || key.character == 240) && key.scan != 0);
        if (extended) {
            if (!is_delivered_scan_code(key.scan)) return std::string();
            return std::string{char(0), char(key.scan)};
        }
        if (key.character == 253 || key.character == 224 || key.character == 240) return std::string();
        return std::string(1, char(key.character));
    }
}

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 97 && u <= 122) c = char(u - 32);
    }
    return out;
}
