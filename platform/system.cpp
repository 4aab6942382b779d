#include "platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/failure.h"
#include "platform/stop_flag.h"

namespace {

// After a stop signal a write must not block the way out: a pipe nobody reads, a terminal
// that stopped reading, a FIFO whose reader stopped. A file always takes its bytes; anything
// else is written in pieces it has room for (PIPE_BUF for a pipe, less than a terminal's
// wake-up mark), each once it says it has room within a moment. false: given up.
constexpr int stop_write_wait_ms = 200;
constexpr size_t stop_write_piece = 128;

bool room_after_stop(int fd, size_t& n) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return true;
    n = std::min(n, stop_write_piece);
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, stop_write_wait_ms) > 0 && (p.revents & POLLOUT)) return true;
    errno = EINTR;
    return false;
}

}  // namespace

ssize_t write_giving_way(int fd, const void* data, size_t n) {
    for (;;) {
        if (stop_signal_caught() && !room_after_stop(fd, n)) return -1;
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        return w;
    }
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write_giving_way(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) return false;
            // A terminal the view set non-blocking: give it a second to take more.
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                if (poll(&p, 1, stop_signal_caught() ? stop_write_wait_ms : 1000) > 0) continue;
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

bool is_virtual_console(int fd) {
    struct stat st;
    // The kernel's terminal major: minors 1 to 63 are the virtual consoles, the serial lines
    // come after them.
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 4 && minor(st.st_rdev) >= 1 &&
           minor(st.st_rdev) <= 63;
}

bool input_ready(int fd, int timeout_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR && !stop_signal_caught());
    // A hang-up counts as ready: the read that follows finds it.
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

bool stats_wanted() {
    const char* s = std::getenv("KORVELL_STATS");
    return s && std::strcmp(s, "1") == 0;
}

void write_message(std::string_view message) {
    // While a library's words are taken, the program's own lines still go to standard error
    // itself (platform/stop_flag.h), from the watcher's thread too (a display that never
    // answers its connection ends the run in the middle of one).
    const int saved = captured_stderr();
    const int fd = saved >= 0 ? saved : 2;
    char line[512];
    std::memcpy(line, "korvell: ", 9);
    size_t used = 9;
    do {
        size_t written = 0;
        message.remove_prefix(escape_message_text(message, line + used, sizeof line - 1 - used, written));
        used += written;
        if (message.empty()) line[used++] = '\n';
        write_all(fd, line, used);
        used = 0;
    } while (!message.empty());
}

void begin_stderr_capture(StderrCapture& capture) {
    capture = StderrCapture{};
    const int file = memfd_create("korvell-stderr", MFD_CLOEXEC);
    if (file < 0) return;
    const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(file, 2) < 0) {
        if (saved >= 0) close(saved);
        close(file);
        return;
    }
    capture.saved = saved;
    capture.file = file;
    set_captured_stderr(saved);
}

std::string end_stderr_capture(StderrCapture& capture, size_t limit) {
    std::string text;
    if (capture.file < 0) return text;
    dup2(capture.saved, 2);
    set_captured_stderr(-1);
    close(capture.saved);
    std::string raw(limit, '\0');
    const ssize_t n = pread(capture.file, raw.data(), limit, 0);
    raw.resize(n > 0 ? size_t(n) : 0);
    close(capture.file);
    capture = StderrCapture{};
    // One line: the lines written joined, blank ones and repeats (a library that asked twice)
    // left out.
    std::string_view rest = raw, previous;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!line.empty() && std::string_view(" \t\r").find(line.back()) != std::string_view::npos)
            line.remove_suffix(1);
        if (line.empty() || line == previous) continue;
        if (!text.empty()) text += "; ";
        text += line;
        previous = line;
    }
    return text;
}
