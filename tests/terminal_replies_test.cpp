// The terminal's answers found among the bytes it sends, in pieces or whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal_view/terminal_replies.h"

#ifdef KORVELL_HAVE_TERMINAL_VIEW

namespace {

TEST(TerminalReplyScan, AttributesSizesAndStatusReports) {
    struct Case {
        std::vector<std::string> chunks;
        bool seen, sixel;
        int cell_width, cell_height, area_width, area_height;
        long reports;
        bool direct = false;
    } cases[] = {
        {{"\x1b[?63;1;2;4;6;9;15;22c"}, true, true, 0, 0, 0, 0, 0},
        {{"\x1b[?1;2c"}, true, false, 0, 0, 0, 0, 0},
        {{"\x1b[?64;44c"}, true, false, 0, 0, 0, 0, 0},  // 44 is not 4
        {{"\x1b", "[?62;", "4c"}, true, true, 0, 0, 0, 0, 0},
        {{"\x1b[4;800;1000t\x1b[6;20;10t\x1b[?62c"}, true, false, 10, 20, 1000, 800, 0},
        {{"a\x1b[0n", "b\x1b[0", "n\x1b[A\x1b[3n"}, false, false, 0, 0, 0, 0, 2},
        {{"\x1b[1;5A\x1b[4~\x1bOP x"}, false, false, 0, 0, 0, 0, 0},  // keys only
        // Direct colour: XTGETTCAP RGB known, or the 24-bit colour asked back as it was set.
        {{"\x1bP1+r524742\x1b\\\x1b[?62c"}, true, false, 0, 0, 0, 0, 0, true},
        {{"\x1bP1$r0;48:2::1", ":2:3m\x1b", "\\"}, false, false, 0, 0, 0, 0, 0, true},
        {{"\x1bP1$r48;2;1;2;3m\x1b\\"}, false, false, 0, 0, 0, 0, 0, true},
        {{"\x1bP1$r0;48;5;16m\x1b\\"}, false, false, 0, 0, 0, 0, 0, false},  // made 256 colours
        {{"\x1bP1$r48;2;1;2;4m\x1b\\"}, false, false, 0, 0, 0, 0, 0, false},
        {{"\x1bP0+r524742\x1b\\"}, false, false, 0, 0, 0, 0, 0, false},
        // A string cut short by another answer, and one far too long to keep.
        {{"\x1bP1$r48;2\x1b[0n"}, false, false, 0, 0, 0, 0, 1, false},
        {{"\x1bP1$r" + std::string(500, '9') + ";48;2;1;2;3m\x1b\\\x1b[0n"}, false, false, 0, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        TerminalReplies r;
        std::string all;
        for (const std::string& chunk : c.chunks) {
            scan_terminal_replies(r, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
            all += chunk;
        }
        SCOPED_TRACE(all.substr(1));
        EXPECT_EQ(r.attributes_seen, c.seen);
        EXPECT_EQ(r.has_sixel, c.sixel);
        EXPECT_EQ(r.cell_width, c.cell_width);
        EXPECT_EQ(r.cell_height, c.cell_height);
        EXPECT_EQ(r.area_width, c.area_width);
        EXPECT_EQ(r.area_height, c.area_height);
        EXPECT_EQ(r.status_reports, c.reports);
        EXPECT_EQ(r.direct_colour, c.direct);
    }
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
