/*
 * Serves time, waiting, keys, redirected input and text output from the process's standard
 * streams. open_console classifies the streams and fills the Platform with adapters that cast the
 * context back to ConsoleState. Terminal bytes pass through read_terminal_keys and the decoder
 * into the `keys` queue, while redirected bytes are handed out from input_buffer.
 * start_terminal_keys has to come before keys are wanted, as console_take_key does not read the
 * terminal until it is raw. Output collects in console_pending until a flush.
 */
#include "platform/console.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"
#include "platform/system.h"

namespace {

bool is_redirected(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;  // closed: counts as the console
    // A device such as /dev/null is none of these, so it counts as not redirected, and
    // open_console's isatty then finds it no terminal either.
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
}

}  // namespace

void read_terminal_keys(ConsoleState& s, void* context, void (*heard)(void*, const uint8_t*, size_t)) {
    uint8_t bytes[64];
    // A control string the terminal began and never ended: a second after it began, what
    // comes is keys again (a typed Alt+Shift+P opens one too).
    if (s.decoder.string != ControlString::None && monotonic_nanoseconds() - s.string_began > 1000000000)
        abandon_control_string(s.decoder);
    for (;;) {
        if (!input_ready(0, 0)) {
            // A lone Esc: give an escape sequence a moment to arrive before deciding.
            if (s.decoder.count == 0 || !input_ready(0, 30)) break;
        }
        ssize_t n = read(0, bytes, sizeof bytes);
        if (n <= 0) {
            // Ready yet nothing to read: the terminal has hung up (with SIGHUP ignored).
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) s.terminal_gone = true;
            break;
        }
        if (heard) heard(context, bytes, size_t(n));
        KeyEvent out[64];
        size_t k = decode_terminal_keys(s.decoder, bytes, size_t(n), true, out, 64);
        for (size_t i = 0; i < k; ++i) s.keys.push_back(out[i]);
        // A changed count means this batch opened a control string, so the one-second limit is
        // timed from now.
        if (s.decoder.strings_opened != s.strings_seen) {
            s.strings_seen = s.decoder.strings_opened;
            s.string_began = monotonic_nanoseconds();
        }
    }
    // Nothing more came to complete the bytes still held, so the decoder is run once more without
    // input to settle them, such as a lone Esc.
    if (s.decoder.count > 0) {
        KeyEvent out[16];
        size_t k = decode_terminal_keys(s.decoder, nullptr, 0, false, out, 16);
        for (size_t i = 0; i < k; ++i) s.keys.push_back(out[i]);
    }
}

void open_console(ConsoleState& s, Platform& p) {
    s.input_redirected = is_redirected(0);
    s.input_is_terminal = !s.input_redirected && isatty(0);
    s.output_is_terminal = isatty(1);
    p = Platform{};
    // The adapters reach the state through this pointer, so `s` must stay in place as long as `p`
    // is used.
    p.context = &s;
    p.input_redirected = s.input_redirected;
    p.time_of_day = [](void* c) { return console_time_of_day(*static_cast<ConsoleState*>(c)); };
    p.wait = [](void* c, double seconds) { console_wait(*static_cast<ConsoleState*>(c), seconds); };
    p.take_key = [](void* c, KeyEvent* k) { return console_take_key(*static_cast<ConsoleState*>(c), k); };
    p.read_input_byte = [](void* c) { return console_read_input_byte(*static_cast<ConsoleState*>(c)); };
    p.console_write = [](void* c, const char* t, size_t n) {
        console_write(*static_cast<ConsoleState*>(c), std::string_view(t, n));
    };
    p.console_clear = [](void* c) { console_clear(*static_cast<ConsoleState*>(c)); };
    complete_platform(p);
}

void start_terminal_keys(ConsoleState& s) {
    if (s.input_is_terminal) enter_raw_terminal(s.terminal, 0);
}

TimeOfDay console_time_of_day(ConsoleState& s) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != s.local_second) {
        struct tm local;
        localtime_r(&ts.tv_sec, &local);
        s.local_second = ts.tv_sec;
        s.local_hours = local.tm_hour;
        s.local_minutes = local.tm_min;
        // A leap second can give 60, which is held at 59.
        s.local_seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    }
    return TimeOfDay{s.local_hours, s.local_minutes, s.local_seconds, int(ts.tv_nsec / 10000000)};
}

void console_wait(ConsoleState&, double seconds) {
    // The negated test also sends NaN to the 1 ms minimum. With the 250 ms maximum below, and a
    // signal able to cut the sleep short, callers must not count on the full time.
    if (!(seconds > 0.001)) seconds = 0.001;
    if (seconds > 0.25) seconds = 0.25;
    struct timespec ts;
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
}

bool console_reads_terminal(const ConsoleState& s) { return s.terminal.raw && !s.terminal_gone; }

KeyResult console_next_key(ConsoleState& s, KeyEvent* key) {
    // A hung-up terminal reports Ended once the queue is empty, so keys decoded before that are
    // still delivered.
    if (s.keys.empty()) return s.terminal_gone ? KeyResult::Ended : KeyResult::None;
    *key = s.keys.front();
    s.keys.pop_front();
    return KeyResult::Key;
}

KeyResult console_take_key(ConsoleState& s, KeyEvent* key) {
    if (s.keys.empty() && console_reads_terminal(s)) {
        const int64_t now = monotonic_nanoseconds();
        if (now - s.terminal_asked >= 1000000) {
            s.terminal_asked = now;
            read_terminal_keys(s);
        }
    }
    return console_next_key(s, key);
}

int console_read_input_byte(ConsoleState& s) {
    if (s.input_pos == s.input_len) {
        if (s.input_ended) return -1;
        ssize_t n;
        // Retried after an ordinary signal, but a caught stop signal ends the read, and with it
        // the input for good.
        do n = read(0, s.input_buffer, sizeof s.input_buffer);
        while (n < 0 && errno == EINTR && !stop_signal_caught());
        if (n <= 0) {
            s.input_ended = true;
            return -1;
        }
        s.input_pos = 0;
        s.input_len = size_t(n);
    }
    return s.input_buffer[s.input_pos++];
}

// Held until a line is complete: one write per line rather than one per character.
void console_write(ConsoleState& s, std::string_view utf8) {
    s.console_pending.append(utf8);
    if (utf8.find('\n') != std::string_view::npos || s.console_pending.size() >= 4096) console_flush(s);
}

void console_flush(ConsoleState& s) {
    if (!write_all(1, s.console_pending.data(), s.console_pending.size()) && !s.output_failed) {
        s.output_failed = true;
        s.output_errno = errno;
    }
    // Cleared even after a failure, so text that cannot be written does not pile up.
    s.console_pending.clear();
}

void console_clear(ConsoleState& s) {
    // Pending text goes out first, or it would land on the cleared screen.
    console_flush(s);
    // Three bytes move the cursor home and four erase the screen; a file or pipe gets neither.
    if (s.output_is_terminal) write_all(1, "\x1b[H\x1b[2J", 7);
}

int console_wait_input_byte(ConsoleState& s, void* context, int (*service)(void* context, InputWait* wait)) {
    if (s.input_pos < s.input_len || s.input_ended) return console_read_input_byte(s);
    for (;;) {
        InputWait wait;
        const int byte = service(context, &wait);
        if (byte >= 0) return byte;
        struct pollfd fds[2] = {{0, POLLIN, 0}, {wait.fd, wait.events, 0}};
        int r = poll(fds, wait.fd >= 0 ? 2 : 1, wait.timeout_ms);
        if (stop_signal_caught()) return -1;
        if (r < 0 && errno != EINTR) return console_read_input_byte(s);
        // POLLHUP and POLLERR also lead to a read, which yields what is left or -1. A timeout,
        // activity on wait.fd or an ordinary signal goes round to `service` again.
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return console_read_input_byte(s);
    }
}
