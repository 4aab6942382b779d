// Preloaded into the program by signals_end_to_end.py to overflow its stack for real, as a
// library recursing without end would: from KORVELL_OVERFLOW_STACK_AFTER_MS milliseconds after
// start on, the next poll() the program makes recurses until the stack's guard page is hit.
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <cstdlib>

namespace {

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

long long overflow_from = -1;
// Read at every level, so the compiler can neither bound the recursion nor make it a loop.
volatile long depth_limit = 0;

__attribute__((constructor)) void arm() {
    const char* after = std::getenv("KORVELL_OVERFLOW_STACK_AFTER_MS");
    if (after) overflow_from = now_ms() + std::atoll(after);
    depth_limit = 1L << 40;
}

__attribute__((noinline)) long dive(long depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth >= depth_limit) return frame[0];
    return dive(depth + 1) + frame[0];
}

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    if (overflow_from >= 0 && now_ms() >= overflow_from) return int(dive(0));
    using Poll = int (*)(struct pollfd*, nfds_t, int);
    static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    return real(fds, n, timeout);
}
