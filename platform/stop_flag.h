#pragma once
// The two process-wide values the POSIX helpers (platform/system.h) read, in a unit of their
// own so that the signal layer, which uses those helpers, can set them:
// - the stop signal caught (SIGTERM, SIGHUP or SIGINT), or 0: set by its handler
//   (platform/signals.h), read by every wait and write that must give way to it, on any thread;
// - standard error itself while a library's words are taken from it (begin_stderr_capture),
//   or -1: the program's own lines still go there, from the watcher's thread too.
//
// A display module has a copy of this unit (it links the POSIX helpers itself) but must use
// the program's one pair: it is pointed at the host's when it opens (platform/display_module.h),
// before any wait or write of its own.

// From the handler: async-signal-safe.
void set_stop_signal(int sig);
int stop_signal_caught();

void set_captured_stderr(int fd);
int captured_stderr();

// In a module: the host's readers and setter in place of this copy's values.
struct ProcessFlags {
    int (*stop_signal_caught)();
    int (*captured_stderr)();
    void (*set_captured_stderr)(int fd);
};
void use_process_flags(const ProcessFlags& flags);
