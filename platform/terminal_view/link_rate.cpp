#include "platform/terminal_view/link_rate.h"

#include <algorithm>
#include <cstdint>

void start_present(LinkRate& link, size_t bytes, double now) {
    link.present_started = now;
    link.present_bytes = bytes;
}

void take_present_answer(LinkRate& link, double now) {
    const double elapsed = now - link.present_started;
    link.round_trip = link.round_trip < 0 ? elapsed : std::min(link.round_trip, elapsed);
    if (link.present_bytes < 2048) return;
    const double carrying = elapsed - link.round_trip;
    if (carrying < 0.005) {
        link.bytes_per_second = 0;
    } else {
        const double rate = double(link.present_bytes) / carrying;
        link.bytes_per_second = link.bytes_per_second > 0 ? 0.5 * link.bytes_per_second + 0.5 * rate : rate;
    }
}

size_t present_budget(const LinkRate& link) {
    if (link.bytes_per_second <= 0) return SIZE_MAX;
    return std::max(size_t(4096), size_t(link.bytes_per_second * 0.25));
}
