// The command line: the input split at NUL bytes into arguments after the program's name,
// through parse_options; and each argument through parse_time_of_day, whose accepted texts
// must be exactly the times of day it can give back.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(char(data[i]));
        }
    }
    if (size > 0) pieces.push_back(piece);
    if (pieces.size() > 64) return -1;

    std::vector<const char*> argv{"korvell"};
    for (const std::string& p : pieces) argv.push_back(p.c_str());
    argv.push_back(nullptr);

    Options o;
    std::string error;
    const bool ok = parse_options(int(argv.size() - 1), argv.data(), o, error);
    if (!ok) FUZZ_CHECK(!error.empty());
    if (ok) {
        FUZZ_CHECK(o.start_hundredths >= 0 && o.start_hundredths < 8640000);
        FUZZ_CHECK(o.frames >= 0);
        FUZZ_CHECK(o.window.scale >= 0 && o.window.scale <= 16);
        FUZZ_CHECK(!(o.window.root && o.window.has_window_id));
        FUZZ_CHECK(!o.window.has_window_id || o.window.window_id != 0);
    }
    FUZZ_CHECK(usage_text() != nullptr);

    for (const std::string& p : pieces) {
        int hundredths = -1;
        if (!parse_time_of_day(p, hundredths)) continue;
        FUZZ_CHECK(hundredths >= 0 && hundredths < 8640000);
        char back[16];
        const int h = hundredths / 360000, m = hundredths / 6000 % 60, s = hundredths / 100 % 60, c = hundredths % 100;
        if (p.size() == 8) {
            FUZZ_CHECK(c == 0);
            std::snprintf(back, sizeof back, "%02d:%02d:%02d", h, m, s);
        } else {
            std::snprintf(back, sizeof back, "%02d:%02d:%02d.%02d", h, m, s, c);
        }
        FUZZ_CHECK(p == back);
    }
    return 0;
}
