#include "sys/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {
// The one copy of the settings to put back. It must be reachable from a signal handler,
// which can be handed nothing, so it lives here rather than in TerminalState.
struct termios saved_settings;
volatile sig_atomic_t saved_fd = -1;
}  // namespace

bool enter_raw_terminal(TerminalState& terminal, int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    saved_settings = t;
    // A handler that sees the descriptor must also see the settings.
    std::atomic_signal_fence(std::memory_order_release);
    saved_fd = fd;
    t.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    t.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        saved_fd = -1;
        return false;
    }
    terminal.fd = fd;
    terminal.raw = true;
    return true;
}

void restore_terminal(TerminalState& terminal) {
    if (!terminal.raw) return;
    restore_terminal_now();
    terminal.raw = false;
}

void restore_terminal_now() {
    const int fd = saved_fd;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
}
