// Preloaded into the program by signals_end_to_end.py to run it out of memory: from
// KORVELL_FAIL_ALLOCATIONS_AFTER_MS milliseconds after start on, every malloc fails.
#include <errno.h>
#include <time.h>

#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

namespace {

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

long long fail_from = -1;

__attribute__((constructor)) void arm() {
    const char* after = std::getenv("KORVELL_FAIL_ALLOCATIONS_AFTER_MS");
    if (after) fail_from = now_ms() + std::atoll(after);
}

}  // namespace

extern "C" void* malloc(size_t size) {
    if (fail_from >= 0 && now_ms() >= fail_from) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
