#include "platform/stop_flag.h"

#include <atomic>

namespace {
// Lock-free, so that a handler may set them and another thread read them.
std::atomic<int> stop_signal{0};
std::atomic<int> stderr_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

int own_stop_signal() { return stop_signal.load(); }
int own_captured_stderr() { return stderr_fd.load(); }
void own_set_captured_stderr(int fd) { stderr_fd.store(fd); }

// The program's own values, or the host's in a module. Set once, at a module's opening.
ProcessFlags flags{own_stop_signal, own_captured_stderr, own_set_captured_stderr};
}  // namespace

void set_stop_signal(int sig) { stop_signal.store(sig); }

int stop_signal_caught() { return flags.stop_signal_caught(); }

void set_captured_stderr(int fd) { flags.set_captured_stderr(fd); }

int captured_stderr() { return flags.captured_stderr(); }

void use_process_flags(const ProcessFlags& host) {
    if (host.stop_signal_caught && host.captured_stderr && host.set_captured_stderr) flags = host;
}
