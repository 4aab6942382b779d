// Preloaded into the program by the end-to-end tests to run it out of memory, from a moment
// on every allocation failing (malloc, calloc and realloc alike):
// - KORVELL_FAIL_ALLOCATIONS_AFTER_MS: that many milliseconds after start;
// - KORVELL_FAIL_ALLOCATIONS_FROM: from the allocation with that number on (the first made
//   after start is 0), to reach each allocation of a run in turn.
// The start is the program's main: the C++ runtime the program carries sets aside its
// reserve for exceptions before (the one thing that lets a run report running out of
// memory), as the shared library did when it was loaded.
#include <dlfcn.h>
#include <errno.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* old, size_t size);

namespace {

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

long long fail_from_ms = -1;
long long fail_from_count = -1;
std::atomic<long long> count{0};

void arm() {
    if (const char* after = std::getenv("KORVELL_FAIL_ALLOCATIONS_AFTER_MS"))
        fail_from_ms = now_ms() + std::atoll(after);
    if (const char* from = std::getenv("KORVELL_FAIL_ALLOCATIONS_FROM")) fail_from_count = std::atoll(from);
}

bool failing() {
    if (fail_from_count >= 0 && count.fetch_add(1) >= fail_from_count) return true;
    if (fail_from_ms >= 0 && now_ms() >= fail_from_ms) return true;
    return false;
}

using Main = int (*)(int, char**, char**);
Main program_main = nullptr;

int armed_main(int argc, char** argv, char** envp) {
    arm();
    return program_main(argc, argv, envp);
}

}  // namespace

// glibc's start of every program, which runs the constructors and then main: main is armed.
extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                                 void* stack_end) {
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    program_main = main;
    return start(armed_main, argc, argv, init, fini, rtld_fini, stack_end);
}

extern "C" void* malloc(size_t size) {
    if (failing()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size) {
    if (failing()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* old, size_t size) {
    if (size != 0 && failing()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(old, size);
}
