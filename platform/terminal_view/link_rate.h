#pragma once
// A slow line: what it carries, so that a present takes a quarter of a second at most; the
// rest of the changes follow in the next ones, from where these stopped. Measured from the
// answer to the CSI 5 n sent after a present: its time less the round trip of an answer with
// nothing before it.
#include <cstddef>

struct LinkRate {
    double bytes_per_second = 0;  // 0: more than the pictures need
    double round_trip = -1;       // of an answer with nothing before it
    size_t present_bytes = 0;
    double present_started = 0;
};

// A present of `bytes` went out at `now`.
void start_present(LinkRate& link, size_t bytes, double now);
// The answer sent after the present arrived at `now`.
void take_present_answer(LinkRate& link, double now);
// The bytes a present may take; SIZE_MAX when the line is fast enough for all.
size_t present_budget(const LinkRate& link);
