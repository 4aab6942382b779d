#pragma once
// The console: the real (local) clock, keys from the terminal or redirected standard input,
// the text screen on standard output. It is the headless backend (it draws nowhere), and
// the base the window and the terminal view wrap: they take time, redirected input and the
// text screen from it through the functions below.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include "core/platform.h"
#include "platform/module_abi.h"
#include "platform/terminal.h"
#include "platform/terminal_keys.h"

struct ConsoleState {
    TerminalState terminal;
    bool input_redirected = false;  // a pipe, FIFO, socket or regular file
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    bool input_ended = false;
    bool terminal_gone = false;  // the terminal hung up: no key can come any more
    bool output_failed = false;  // the text screen could not be written (a full disk)
    int output_errno = 0;
    KeyDecoder decoder;
    std::string console_pending;  // text of the line not yet ended
    std::deque<KeyEvent> keys;    // decoded terminal keys not yet taken
    // When the terminal was last asked for keys, in nanoseconds of the monotonic clock: it is
    // asked at most once a millisecond, as asking (a poll) costs more than a whole frame at
    // delay 0, and a key typed waits no longer than that.
    int64_t terminal_asked = -1000000;
    // When the last control string the decoder dropped (or is dropping) began, and how many it
    // had begun then: for giving up one whose end never comes.
    int64_t string_began = 0;
    unsigned strings_seen = 0;
    // The local time of the second last read, so that readings within one second convert only
    // their fraction.
    time_t local_second = -1;
    int local_hours = 0, local_minutes = 0, local_seconds = 0;
    uint8_t input_buffer[4096];
    size_t input_pos = 0, input_len = 0;
};

// Classify standard input and output; fills every entry of `platform` with this backend.
void open_console(ConsoleState& state, Platform& platform);

// Keys from the terminal: raw, without echo, Ctrl+C as character 3. Done after the
// window (if any) has opened, so that a failure to open changes nothing.
void start_terminal_keys(ConsoleState& state);
// Whether keys are being read from the terminal now (raw, and it has not hung up).
bool console_reads_terminal(const ConsoleState& state);

// Read what the terminal has into the key queue; a lone Esc waits a moment for the rest
// of its sequence. The bytes read are also handed to `heard` when it is given, for a
// backend that looks for the terminal's own answers among them. A terminal that hung up
// sets terminal_gone.
void read_terminal_keys(ConsoleState& state, void* context = nullptr,
                        void (*heard)(void* context, const uint8_t* bytes, size_t n) = nullptr);
// The oldest decoded key, without reading the terminal first.
KeyResult console_next_key(ConsoleState& state, KeyEvent* key);

// The backend's entries, for a backend that delegates to it.
TimeOfDay console_time_of_day(ConsoleState& state);
void console_wait(ConsoleState& state, double seconds);
KeyResult console_take_key(ConsoleState& state, KeyEvent* key);
int console_read_input_byte(ConsoleState& state);
void console_write(ConsoleState& state, std::string_view utf8);
void console_clear(ConsoleState& state);
// Write out text held back for the end of its line; done before the program exits.
void console_flush(ConsoleState& state);

// Redirected standard input for a backend with a display to keep going: the next byte
// (-1 at the end), waiting for it. Until it comes, `service` is called, then the console
// sleeps until standard input is ready, `wait.fd` has `wait.events` or `wait.timeout_ms`
// pass. `service` may deliver a byte of its own instead (the window's close request as Esc)
// by returning it; it returns -1 to go on waiting.
// (InputWait is in platform/module_abi.h, as the modules hand it over.)
int console_wait_input_byte(ConsoleState& state, void* context, int (*service)(void* context, InputWait* wait));
