#include "core/rect.h"

namespace {

int64_t area(const Rect& r) { return int64_t(rect_width(r)) * rect_height(r); }

Rect united(Rect a, const Rect& b) {
    unite(a, b);
    return a;
}

bool meets(const Rect& a, const Rect& b) {
    return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
}

}  // namespace

void add_changed(ChangedParts& parts, Rect r) {
    if (rect_empty(r)) return;
    for (;;) {
        int join = -1;
        for (int i = 0; i < parts.count && join < 0; ++i)
            if (meets(r, parts.part[i])) join = i;
        if (join < 0) break;
        r = united(r, parts.part[join]);
        parts.part[join] = parts.part[--parts.count];
        parts.part[parts.count] = Rect{};
    }
    if (parts.count < changed_parts_limit) {
        parts.part[parts.count++] = r;
        return;
    }
    int best = 0;
    int64_t best_cost = INT64_MAX;
    for (int i = 0; i < parts.count; ++i) {
        const int64_t cost = area(united(r, parts.part[i])) - area(parts.part[i]) - area(r);
        if (cost < best_cost) best = i, best_cost = cost;
    }
    parts.part[best] = united(parts.part[best], r);
}

Rect changed_union(const ChangedParts& parts) {
    Rect all;
    for (int i = 0; i < parts.count; ++i) unite(all, parts.part[i]);
    return all;
}
