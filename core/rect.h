#pragma once
// A rectangle of pixels, corners included. The empty one has its corners crossed at the far
// ends of int, so that a union is plain min and max with no test for emptiness: that union
// runs for every pixel drawn.
#include <algorithm>
#include <climits>
#include <cstdint>

struct Rect {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    bool operator==(const Rect&) const = default;
};

inline bool rect_empty(const Rect& r) { return r.x0 > r.x1 || r.y0 > r.y1; }
inline int rect_width(const Rect& r) { return rect_empty(r) ? 0 : r.x1 - r.x0 + 1; }
inline int rect_height(const Rect& r) { return rect_empty(r) ? 0 : r.y1 - r.y0 + 1; }
// Every pixel of `inner` lies in `outer` (both not empty).
inline bool rect_contains(const Rect& outer, const Rect& inner) {
    return outer.x0 <= inner.x0 && inner.x1 <= outer.x1 && outer.y0 <= inner.y0 && inner.y1 <= outer.y1;
}

inline void unite(Rect& r, int x0, int y0, int x1, int y1) {
    r.x0 = std::min(r.x0, x0);
    r.y0 = std::min(r.y0, y0);
    r.x1 = std::max(r.x1, x1);
    r.y1 = std::max(r.y1, y1);
}
inline void unite(Rect& r, const Rect& add) {
    if (!rect_empty(add)) unite(r, add.x0, add.y0, add.x1, add.y1);
}

// The parts of the picture that changed, kept apart so that a display or a recording sends
// what changed rather than the box around all of it (the countdown, the status and the object
// lie in three corners of the screen). One rule joins a part to the others (add_changed), for
// every reader that keeps parts of its own.
constexpr int changed_parts_limit = 4;

struct ChangedParts {
    Rect part[changed_parts_limit];
    int count = 0;

    ChangedParts() = default;
    // One part, or none for the empty rectangle: a caller with one rectangle hands it as it is.
    ChangedParts(const Rect& r) {  // NOLINT(google-explicit-constructor)
        if (!(r.x0 > r.x1 || r.y0 > r.y1)) part[count++] = r;
    }
    bool operator==(const ChangedParts&) const = default;
};

// A changed part joins the others: into one it overlaps or touches (and what that one then
// meets), else beside them; with no place left, into the one whose union adds the least.
void add_changed(ChangedParts& parts, Rect r);
// The box around all of them (empty for none).
Rect changed_union(const ChangedParts& parts);
