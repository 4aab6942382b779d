#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {
// The one copy of the settings to put back. It must be reachable from a signal handler,
// which can be handed nothing, so it lives here rather than in TerminalState.
struct termios saved_settings;
struct termios raw_settings;  // what a continued run takes the terminal back to
volatile sig_atomic_t saved_fd = -1;
// The same goes for the way back from a full-screen view.
const char* screen_restore_bytes = nullptr;
size_t screen_restore_length = 0;
volatile sig_atomic_t screen_restore_fd = -1;
// And the way back from a display below the terminal.
void (*volatile display_give_back)() = nullptr;

void give_back_display() {
    std::atomic_signal_fence(std::memory_order_acquire);
    if (auto give_back = display_give_back) give_back();
}

// A terminal that stopped reading must not hold the way out (a stop signal's end above all):
// each piece waits a moment for room, and an interruption gives way.
void write_screen_restore(int out) {
    std::atomic_signal_fence(std::memory_order_acquire);
    const char* bytes = screen_restore_bytes;
    size_t n = screen_restore_length;
    while (n > 0) {
        struct pollfd p = {out, POLLOUT, 0};
        if (poll(&p, 1, 250) <= 0 || !(p.revents & POLLOUT)) break;
        ssize_t w = write(out, bytes, n);
        if (w <= 0) break;
        bytes += w;
        n -= size_t(w);
    }
}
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
    raw_settings = t;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        saved_fd = -1;
        return false;
    }
    terminal.fd = fd;
    terminal.raw = true;
    return true;
}

void restore_terminal(TerminalState& terminal) {
    if (!terminal.raw && !screen_restore_armed() && !display_give_back) return;
    restore_terminal_now();
    terminal.raw = false;
}

void restore_terminal_now() {
    give_back_display();
    const int out = screen_restore_fd;
    if (out >= 0) {
        screen_restore_fd = -1;
        write_screen_restore(out);
    }
    const int fd = saved_fd;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
}

void suspend_terminal_now() {
    const int saved_errno = errno;
    give_back_display();
    const int out = screen_restore_fd;
    if (out >= 0) write_screen_restore(out);
    const int fd = saved_fd;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSADRAIN, &saved_settings);
    errno = saved_errno;
}

void resume_terminal_now() {
    const int saved_errno = errno;
    const int fd = saved_fd;
    std::atomic_signal_fence(std::memory_order_acquire);
    // Continued in the background (bg): the terminal is the shell's until we are brought back.
    if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &raw_settings);
    errno = saved_errno;
}

void arm_screen_restore(int fd, const char* bytes, size_t n) {
    screen_restore_fd = -1;
    screen_restore_bytes = bytes;
    screen_restore_length = n;
    std::atomic_signal_fence(std::memory_order_release);
    screen_restore_fd = fd;
}

void disarm_screen_restore() { screen_restore_fd = -1; }

bool screen_restore_armed() { return screen_restore_fd >= 0; }

void arm_display_give_back(void (*give_back)()) {
    std::atomic_signal_fence(std::memory_order_release);
    display_give_back = give_back;
}

void disarm_display_give_back() { display_give_back = nullptr; }
