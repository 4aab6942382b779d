#include "platform/stop_flag.h"

#include <atomic>

namespace {
// Lock-free, so that a handler may set it and another thread read it.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void set_stop_signal(int sig) { stop_signal.store(sig); }

int stop_signal_caught() { return stop_signal.load(); }
