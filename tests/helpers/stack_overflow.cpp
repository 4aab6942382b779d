// Preloaded into the program by signals_end_to_end.py to overflow its stack for real, as a
// library recursing without end would: KORVELL_OVERFLOW_STACK_AFTER_RAW_MS milliseconds after
// the program's first poll() that finds its terminal (standard input) raw, the next poll() it
// makes recurses until the stack's guard page is hit. Counted from the raw terminal, not from
// the start, so a slow start on a busy machine cannot overflow before there is anything to
// restore.
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <time.h>

#include <cstdlib>

namespace {

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

volatile long long after_raw_ms = -1;
volatile long long raw_since = -1;
// Read at every level, so the compiler can neither bound the recursion nor make it a loop.
volatile long depth_limit = 0;

__attribute__((constructor)) void arm() {
    const char* after = std::getenv("KORVELL_OVERFLOW_STACK_AFTER_RAW_MS");
    if (after) after_raw_ms = std::atoll(after);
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
    if (after_raw_ms >= 0 && raw_since < 0) {
        struct termios t;
        if (tcgetattr(0, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) raw_since = now_ms();
    }
    // Once: the crash handler's own poll() (the terminal's restore waits for room) is real.
    if (raw_since >= 0 && now_ms() - raw_since >= after_raw_ms) {
        after_raw_ms = -1;
        raw_since = -1;
        return int(dive(0));
    }
    using Poll = int (*)(struct pollfd*, nfds_t, int);
    static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    return real(fds, n, timeout);
}
