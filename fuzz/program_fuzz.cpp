// The whole program on redirected input: any byte stream as the keys, a simulated clock
// starting at a time of day taken from the input, up to a few thousand frames; then the
// closing screen if a key ended the cycle. After every frame the state must be one the
// program can reach.
//
// Input: the start time (4 bytes, hundredths of the day modulo a day), the frame limit
// (2 bytes, modulo 4000, plus 1), the input kind (bit 0: the console keyboard instead of
// redirected input), then the keys: bytes of redirected input, or (character, scan code)
// pairs all queued at the console before the first frame.
#include <cmath>
#include <memory>
#include <string>

#include "app/closing_screen.h"
#include "app/display_cycle.h"
#include "fuzz/fuzz_support.h"

namespace {

// Like the tests' scripted platform: redirected input from a string, nothing shown.
struct FuzzPlatform {
    Platform platform;
    std::string input;
    size_t input_pos = 0;
    size_t console_bytes = 0;
};

// The console keyboard: the input's pairs, one key per call, then none.
KeyResult take_console_key(void* c, KeyEvent* key) {
    auto& f = *static_cast<FuzzPlatform*>(c);
    if (f.input.size() - f.input_pos < 2) return KeyResult::None;
    key->character = static_cast<unsigned char>(f.input[f.input_pos]);
    key->scan = static_cast<unsigned char>(f.input[f.input_pos + 1]);
    f.input_pos += 2;
    return KeyResult::Key;
}

void init_fuzz_platform(FuzzPlatform& fp) {
    Platform& p = fp.platform;
    p = quiet_platform();
    p.context = &fp;
    p.input_redirected = true;
    p.read_input_byte = [](void* c) {
        auto& f = *static_cast<FuzzPlatform*>(c);
        if (f.input_pos >= f.input.size()) return -1;
        return int(static_cast<unsigned char>(f.input[f.input_pos++]));
    };
    p.console_write = [](void* c, const char*, size_t n) { static_cast<FuzzPlatform*>(c)->console_bytes += n; };
}

bool whole(float v) { return std::floor(v) == v; }

void check_state(const Machine& m) {
    const DisplayState& d = m.display;
    FUZZ_CHECK(d.size >= 1 && d.size <= 100 && whole(d.size));
    FUZZ_CHECK(d.step == d.size);
    FUZZ_CHECK(d.half == std::floor(d.size / 2) && d.third == std::floor(d.size / 3));
    FUZZ_CHECK(d.display_length >= 5 && d.display_length <= 125 && std::fmod(d.display_length, 5.0f) == 0);
    FUZZ_CHECK(d.delay >= 0 && d.delay <= 1);
    FUZZ_CHECK(d.kind >= PatternKind::Discs && d.kind <= PatternKind::Lines);
    FUZZ_CHECK(d.colour >= 1 && d.colour <= 15 && whole(d.colour));
    FUZZ_CHECK(d.turtle_commands.size() <= 14);
    FUZZ_CHECK(d.key.size() <= 2);
    // The countdown stays three characters wide: never 999.5 seconds or more to go.
    if (d.display_length < 125) FUZZ_CHECK(std::fabs(d.display_length - d.elapsed) < 999.5f);
    FUZZ_CHECK(m.screen.mode == 12);
    FUZZ_CHECK(m.screen.line_style == 0xFFFF);
    FUZZ_CHECK(m.text.row >= 1 && m.text.row <= 30 && m.text.column >= 1 && m.text.column <= 81);
    FUZZ_CHECK(m.clock.hundredths >= 0 && m.clock.hundredths < 8640000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const uint32_t start = in.u32() % 8640000u;
    const long frame_limit = long(in.u16() % 4000) + 1;
    const bool console = in.u8() & 1;

    FuzzPlatform fp;
    init_fuzz_platform(fp);
    fp.input = in.rest();
    if (console) {
        fp.platform.input_redirected = false;
        fp.platform.take_key = take_console_key;
    }
    auto m = make_machine(fp.platform);
    m->clock.simulated = true;
    m->clock.hundredths = int32_t(start);
    m->frame_limit = frame_limit;

    bool ended_by_input = false;
    try {
        // run_display, one frame at a time so that every frame is checked.
        start_display(*m);
        for (;;) {
            run_frame(*m);
            ++m->frames_run;
            check_state(*m);
            if (m->display.quit) break;
            if (m->frames_run >= m->frame_limit) break;
        }
    } catch (const InputEnded&) {
        ended_by_input = true;
        FUZZ_CHECK(!console && fp.input_pos == fp.input.size());
    } catch (const ServiceFailure&) {
        fuzz_abort("the program's own calls failed");
    }
    check_pixels(m->screen);
    if (!ended_by_input && m->display.quit) {
        try {
            show_closing_screen(*m);
        } catch (const ServiceFailure&) {
            fuzz_abort("the closing screen failed");
        }
        FUZZ_CHECK(m->screen.mode == 0);
        FUZZ_CHECK(m->text.row == 12 && m->text.column == 1);
        FUZZ_CHECK(m->text.cells[0].code == 'K');
    }
    return 0;
}
