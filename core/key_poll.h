#pragma once
// The key poll: one key as the program sees it (one character, or a zero and a scan code),
// and upper-casing.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform.h"

// Never waits at the console; reads one byte of redirected input, waiting for it. Throws
// InputEnded when no key can come any more.
std::string poll_key(const Platform& platform);
std::string to_upper(std::string_view text);

// True when a key with character code 0 and this scan code is delivered as two characters.
bool is_delivered_scan_code(uint8_t scan);
