#pragma once
// The controlling terminal: raw keys without echo or line buffering and with the interrupt
// keys off (Ctrl+C arrives as character 3), restored at every exit.
#include <cstddef>

struct TerminalState {
    int fd = -1;
    bool raw = false;
};

// Switch the terminal on `fd` to raw keys; remembers the settings for restore_terminal.
bool enter_raw_terminal(TerminalState& terminal, int fd);
void restore_terminal(TerminalState& terminal);
// Restore from a signal handler or an exit path: uses only async-signal-safe calls.
void restore_terminal_now();
// A stop (SIGTSTP): the screen and the settings given back as restore_terminal_now does,
// but kept for resume_terminal_now (SIGCONT), which makes the terminal raw again when the
// program is in the foreground. Both are async-signal-safe.
void suspend_terminal_now();
void resume_terminal_now();

// Escape sequences that give the screen back after a full-screen view took it (alternate
// screen left, cursor shown, colours reset), written to `fd` by restore_terminal_now while
// they are armed, then disarmed. `bytes` must live for the whole run (a string literal).
void arm_screen_restore(int fd, const char* bytes, size_t n);
void disarm_screen_restore();
bool screen_restore_armed();

// A display that took the screen below the terminal (the console's scan-out) gives it back
// through `give_back`, called first by restore_terminal_now and suspend_terminal_now while it
// is armed. It must be async-signal-safe, and do nothing when there is nothing to give back.
void arm_display_give_back(void (*give_back)());
void disarm_display_give_back();
