// The one rule that joins changed parts, which the windows, the desktop's layers and the
// recorder all keep: what touches joins (and what that then meets), what lies apart stays
// apart, and past the limit a part joins the one it adds least to.
#include <gtest/gtest.h>

#include <vector>

#include "core/rect.h"

namespace {

ChangedParts added(const std::vector<Rect>& rects) {
    ChangedParts parts;
    for (const Rect& r : rects) add_changed(parts, r);
    return parts;
}

TEST(ChangedParts, JoinsWhatTouchesKeepsApartWhatDoesNot) {
    const struct {
        std::vector<Rect> add;
        std::vector<Rect> parts;
    } cases[] = {
        {{}, {}},
        {{Rect{}}, {}},                                     // the empty rectangle is no part
        {{{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},  // side by side
        {{{0, 0, 9, 9}, {2, 2, 3, 3}}, {{0, 0, 9, 9}}},     // within
        {{{0, 0, 9, 9}, {30, 0, 39, 9}}, {{0, 0, 9, 9}, {30, 0, 39, 9}}},
        // A part that bridges two joins all three.
        {{{0, 0, 9, 9}, {20, 0, 29, 9}, {10, 0, 19, 9}}, {{0, 0, 29, 9}}},
        // Past the limit: the corner part joins the nearest, not the far one.
        {{{0, 0, 7, 15}, {600, 0, 639, 15}, {0, 464, 7, 479}, {600, 464, 639, 479}, {10, 0, 17, 15}},
         {{0, 0, 17, 15}, {600, 0, 639, 15}, {0, 464, 7, 479}, {600, 464, 639, 479}}},
    };
    for (const auto& c : cases) {
        const ChangedParts parts = added(c.add);
        ASSERT_EQ(parts.count, int(c.parts.size()));
        for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(parts.part[i], c.parts[i]) << i;
    }
}

TEST(ChangedParts, UnionIsTheBoxAroundThem) {
    EXPECT_TRUE(rect_empty(changed_union(ChangedParts{})));
    EXPECT_EQ(changed_union(added({{0, 0, 7, 15}, {600, 464, 639, 479}})), (Rect{0, 0, 639, 479}));
    EXPECT_EQ(ChangedParts(Rect{1, 2, 3, 4}).count, 1);
    EXPECT_EQ(ChangedParts(Rect{}).count, 0);
}

}  // namespace
