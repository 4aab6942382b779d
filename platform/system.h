#pragma once
// Small POSIX helpers every backend and the command line share.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// One write(2), going on after interruptions, that gives way to a stop signal: once one is
// caught, a destination other than a regular file gets a piece it has room for, or after a
// moment without room nothing (-1, errno EINTR).
ssize_t write_giving_way(int fd, const void* data, size_t n);
// Writes all of data to fd with write_giving_way; false when a write fails or gave way (the
// caller decides whether that matters: a message to a closed stream does not).
bool write_all(int fd, const char* data, size_t n);
// A C string to standard error; never allocates, so it serves when memory has run out.
void write_stderr(const char* text);

// Seconds on the monotonic clock.
double monotonic_seconds();
// The same in nanoseconds, for the waits and polls paced to the millisecond.
int64_t monotonic_nanoseconds();

// Whether fd has input (or has hung up) within timeout_ms; a stop signal cuts it short.
bool input_ready(int fd, int timeout_ms);

// KORVELL_STATS=1 in the environment: backends and the command line report their figures
// on standard error at the end of the run.
bool stats_wanted();
