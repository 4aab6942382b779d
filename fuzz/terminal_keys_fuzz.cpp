// The terminal key decoder: any bytes, in reads of any length, each with or without more
// to follow and with any room for keys, then a last call that says nothing more comes.
//
// Input: reads until the input ends, each a length byte (modulo 64), a byte whose bit 0 says
// more may follow and whose other bits give the room for keys, then the bytes of the read.
#include <vector>

#include "core/clock.h"
#include "core/key_poll.h"
#include "core/random.h"
#include "fuzz/fuzz_support.h"
#include "platform/terminal_keys.h"

namespace {

void check_keys(const KeyEvent* keys, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // A key with no character is a scan code; the decoder never invents Ctrl+Break.
        if (keys[i].character == 0) FUZZ_CHECK(keys[i].scan != 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    KeyDecoder decoder;
    std::vector<KeyEvent> out(256);
    while (!in.empty()) {
        const size_t length = in.u8() % 64;
        const uint8_t flags = in.u8();
        const bool more = flags & 1;
        const size_t room = flags >> 1;
        const std::string bytes = in.bytes(length);
        // The decoder must not write past the room it was given.
        std::vector<KeyEvent> keys(room ? room : 1);
        const size_t k = decode_terminal_keys(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                              more, room ? keys.data() : nullptr, room);
        FUZZ_CHECK(k <= room);
        FUZZ_CHECK(decoder.count <= sizeof decoder.pending);
        check_keys(keys.data(), k);
    }
    // Nothing more comes: everything held back turns into keys or goes.
    const size_t k = decode_terminal_keys(decoder, nullptr, 0, false, out.data(), out.size());
    check_keys(out.data(), k);
    FUZZ_CHECK(decoder.count == 0);
    return 0;
}
