#include "sys/terminal.h"

size_t decode_terminal_keys(KeyDecoder&, const uint8_t* bytes, size_t n, bool, KeyEvent* out, size_t capacity) {
    size_t k = 0;
    for (size_t i = 0; i < n && k < capacity; ++i) out[k++] = KeyEvent{bytes[i], 0};
    return k;
}
