#pragma once
// Small POSIX helpers every backend and the command line share.
#include <cstddef>
#include <cstdint>

// Writes all of data to fd, going on after interruptions; false when a write fails (the
// caller decides whether that matters: a message to a closed stream does not).
bool write_all(int fd, const char* data, size_t n);
// A C string to standard error; never allocates, so it serves when memory has run out.
void write_stderr(const char* text);

// Seconds on the monotonic clock.
double monotonic_seconds();
// The same in nanoseconds, for the waits and polls paced to the millisecond.
int64_t monotonic_nanoseconds();

// Whether fd has input (or has hung up) within timeout_ms.
bool input_ready(int fd, int timeout_ms);

// KORVELL_STATS=1 in the environment: backends and the command line report their figures
// on standard error at the end of the run.
bool stats_wanted();
