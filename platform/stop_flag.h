#pragma once
// The stop signal caught (SIGTERM, SIGHUP or SIGINT), or 0: set by its handler
// (platform/signals.h), read by every wait and write that must give way to it, on any thread.
// A unit of its own so that the POSIX helpers (platform/system.h), which the signal layer
// uses, can read it too.

// From the handler: async-signal-safe.
void set_stop_signal(int sig);
int stop_signal_caught();
