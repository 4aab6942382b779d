#include "platform/system.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            // A terminal the view set non-blocking: give it a second to take more.
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                if (poll(&p, 1, 1000) > 0) continue;
            }
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

void write_stderr(const char* text) { write_all(2, text, std::strlen(text)); }

double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int64_t monotonic_nanoseconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool input_ready(int fd, int timeout_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    // A hang-up counts as ready: the read that follows finds it.
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

bool stats_wanted() {
    const char* s = std::getenv("KORVELL_STATS");
    return s && std::strcmp(s, "1") == 0;
}
