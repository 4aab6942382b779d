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
    } cases[] = {
        {{"\x1b[?63;1;2;4;6;9;15;22c"}, true, true, 0, 0, 0, 0, 0},
        {{"\x1b[?1;2c"}, true, false, 0, 0, 0, 0, 0},
        {{"\x1b[?64;44c"}, true, false, 0, 0, 0, 0, 0},  // 44 is not 4
        {{"\x1b", "[?62;", "4c"}, true, true, 0, 0, 0, 0, 0},
        {{"\x1b[4;800;1000t\x1b[6;20;10t\x1b[?62c"}, true, false, 10, 20, 1000, 800, 0},
        {{"a\x1b[0n", "b\x1b[0", "n\x1b[A\x1b[3n"}, false, false, 0, 0, 0, 0, 2},
        {{"\x1b[1;5A\x1b[4~\x1bOP x"}, false, false, 0, 0, 0, 0, 0},  // keys only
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
    }
}

}  // namespace

#endif  // KORVELL_HAVE_TERMINAL_VIEW
