#pragma once
// The controlling terminal: raw keys without echo or line buffering and with the interrupt
// keys off (Ctrl+C arrives as character 3), restored at every exit; and the decoding of
// the terminal's escape sequences into PC character and scan codes.
#include <cstddef>
#include <cstdint>

#include "core/platform.h"

struct TerminalState {
    int fd = -1;
    bool raw = false;
};

// Switch the terminal on `fd` to raw keys; remembers the settings for restore_terminal.
bool enter_raw_terminal(TerminalState& terminal, int fd);
void restore_terminal(TerminalState& terminal);
// Restore from a signal handler or an exit path: uses only async-signal-safe calls.
void restore_terminal_now();

// Escape sequences that give the screen back after a full-screen view took it (alternate
// screen left, cursor shown, colours reset), written to `fd` by restore_terminal_now while
// they are armed, then disarmed. `bytes` must live for the whole run (a string literal).
void arm_screen_restore(int fd, const char* bytes, size_t n);
void disarm_screen_restore();
bool screen_restore_armed();

// Bytes read from a terminal, turned into key events.
struct KeyDecoder {
    uint8_t pending[16];
    size_t count = 0;
};

// Feed bytes read from the terminal; `more_may_follow` is false when the read found no
// further bytes (a lone Esc then stands for itself). Decoded keys go to `out` (up to
// `capacity`); returns how many.
size_t decode_terminal_keys(KeyDecoder& decoder, const uint8_t* bytes, size_t n, bool more_may_follow,
                            KeyEvent* out, size_t capacity);

// PC keyboard codes shared by the terminal and window keyboards.
enum class PcKey : uint8_t { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del, F1, F2, F3, F4, F5, F6, F7,
                             F8, F9, F10, F11, F12 };
enum class PcShift : uint8_t { None, Shift, Ctrl, Alt };
// The scan code the PC delivers (with character code 0) for the key under the shift state.
uint8_t pc_scan_code(PcKey key, PcShift shift);
// Alt with a letter or with a key of the digit row ('0'..'9', '-', '='): its scan code, 0 if none.
uint8_t pc_alt_scan_code(char key);
// The code page 437 code of a Unicode character from 128 on; -1 when it has none.
int unicode_to_cp437(uint32_t code_point);
