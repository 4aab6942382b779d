#pragma once
// Small POSIX helpers every backend and the command line share.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One write(2), going on after interruptions, that gives way to a stop signal: once one is
// caught, a destination other than a regular file gets a piece it has room for, or after a
// moment without room nothing (-1, errno EINTR).
ssize_t write_giving_way(int fd, const void* data, size_t n);
// Writes all of data to fd with write_giving_way; false when a write fails or gave way (the
// caller decides whether that matters: a message to a closed stream does not).
bool write_all(int fd, const char* data, size_t n);
// A C string to standard error; never allocates, so it serves when memory has run out.
void write_stderr(const char* text);
// One line of the program's own on standard error: "korvell: ", the message with its control
// characters escaped (escape_message_text), a newline. Never allocates. Every message the
// program says goes this way.
void write_message(std::string_view message);

// What a library writes to standard error by itself (libxcb writes an X server's refusal
// straight to it) taken while the library is called, so that it is said as part of our one
// line, escaped, instead of raw. Standard error goes to a file in memory meanwhile: a pipe
// nobody reads during the call would block a long write. Without one, nothing is taken.
struct StderrCapture {
    int saved = -1;  // standard error itself, put back at the end
    int file = -1;
};
void begin_stderr_capture(StderrCapture& capture);
// Standard error back; what was written meanwhile (its first `limit` bytes), its lines joined
// into one.
std::string end_stderr_capture(StderrCapture& capture, size_t limit = 1024);

// Seconds on the monotonic clock.
double monotonic_seconds();
// The same in nanoseconds, for the waits and polls paced to the millisecond.
int64_t monotonic_nanoseconds();

// Whether fd is a Linux virtual console (/dev/tty1 ... /dev/tty63), not a serial line or a
// pseudo-terminal.
bool is_virtual_console(int fd);

// Whether fd has input (or has hung up) within timeout_ms; a stop signal cuts it short.
bool input_ready(int fd, int timeout_ms);

// KORVELL_STATS=1 in the environment: backends and the command line report their figures
// on standard error at the end of the run.
bool stats_wanted();
