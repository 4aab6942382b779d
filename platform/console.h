#pragma once
// The headless backend: the real (local) clock, keys from the terminal or redirected
// standard input, the text screen on standard output. Draws nowhere.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/platform.h"
#include "platform/terminal.h"

struct HeadlessState {
    TerminalState terminal;
    bool input_redirected = false;  // a pipe, FIFO, socket or regular file
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    bool input_ended = false;
    bool terminal_gone = false;  // the terminal hung up: no key can come any more
    KeyDecoder decoder;
    std::string console_pending;  // text of the line not yet ended
    std::deque<KeyEvent> keys;  // decoded terminal keys not yet taken
    uint8_t input_buffer[4096];
    size_t input_pos = 0, input_len = 0;
};

// Classify standard input and output; fills every entry of `platform` with this backend.
void open_headless(HeadlessState& state, Platform& platform);

// Keys from the terminal: raw, without echo, Ctrl+C as character 3. Done after the
// window (if any) has opened, so that a failure to open changes nothing.
void start_terminal_keys(HeadlessState& state);

// Read what the terminal has into the key queue; a lone Esc waits a moment for the rest
// of its sequence. The bytes read are also appended to `raw` when it is given, for a
// backend that looks for the terminal's own answers among them. A terminal that hung up
// sets terminal_gone.
void read_terminal_keys(HeadlessState& state, std::string* raw = nullptr);
// Whether fd has input (or has hung up) within timeout_ms.
bool input_ready(int fd, int timeout_ms);

// The backend's entries, for a backend that delegates to it (the window).
TimeOfDay headless_time_of_day(HeadlessState& state);
void headless_wait(HeadlessState& state, double seconds);
bool headless_take_key(HeadlessState& state, KeyEvent* key);
int headless_read_input_byte(HeadlessState& state);
void headless_console_write(HeadlessState& state, std::string_view utf8);
void headless_console_clear(HeadlessState& state);
// Write out text held back for the end of its line; done before the program exits.
void headless_flush_console(HeadlessState& state);
