#pragma once
// Shared pieces of the fuzz targets: reading values off the input front to back (so that
// hand-made seeds are easy to write), the check that only a named failure comes out of a
// service, and the frame-buffer invariant.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <memory>

#include "core/failure.h"
#include "core/platform.h"
#include "gfx/screen.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

// Stop the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fuzz_abort(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                \
    do {                                                                \
        if (!(cond)) fuzz_abort(#cond " (" __FILE__ ":" FUZZ_LINE ")"); \
    } while (0)
#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)
#define FUZZ_LINE FUZZ_STR(__LINE__)

// The input, read from the front; past its end every value is 0 and every text empty.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool empty() const { return pos >= size; }
    size_t left() const { return pos < size ? size - pos : 0; }
    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    uint16_t u16() {
        const uint16_t lo = u8();
        return uint16_t(lo | uint16_t(u8()) << 8);
    }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double f64() {
        const uint64_t lo = u32();
        const uint64_t bits = lo | uint64_t(u32()) << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    std::string bytes(size_t n) {
        if (n > left()) n = left();
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
    std::string rest() { return bytes(left()); }
};

// A service may fail only with one of the system's messages, under its own code.
inline void check_failure(const ServiceFailure& f, bool overflow_allowed = true, bool memory_allowed = true) {
    switch (f.code) {
    case IllegalFunctionCall: break;
    case Overflow: FUZZ_CHECK(overflow_allowed); break;
    case OutOfMemory: FUZZ_CHECK(memory_allowed); break;
    case TypeMismatch: break;
    case OutOfStackSpace: break;
    default: fuzz_abort("a failure code the system does not have");
    }
    FUZZ_CHECK(f.message != nullptr && std::strcmp(f.message, failure_message(f.code)) == 0);
}

// Eight pixels at a time: this runs after every input.
inline void check_pixels(const ScreenState& s) {
    static_assert(sizeof s.frame.pixels % 8 == 0);
    uint64_t high = 0;
    for (size_t i = 0; i < sizeof s.frame.pixels; i += 8) {
        uint64_t w;
        std::memcpy(&w, s.frame.pixels + i, 8);
        high |= w & 0xF0F0F0F0F0F0F0F0u;
    }
    if (high != 0) fuzz_abort("a pixel above colour 15");
}

// A platform that shows nothing and swallows the text screen's output, at noon.
inline Platform quiet_platform() {
    Platform p;
    p.time_of_day = [](void*) { return TimeOfDay{12, 0, 0, 0}; };
    complete_platform(p);
    return p;
}

// A fresh screen and text layer, as the program finds them, optionally in mode 12.
struct FuzzScreen {
    std::unique_ptr<ScreenState> screen = std::make_unique<ScreenState>();
    std::unique_ptr<TextState> text = std::make_unique<TextState>();
};
inline FuzzScreen fresh_fuzz_screen(bool graphics) {
    FuzzScreen f;
    init_screen(*f.screen);
    init_text(*f.text);
    if (graphics) set_screen_mode(*f.screen, *f.text, 12);
    return f;
}
