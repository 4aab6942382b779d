#pragma once
// Service failures. A service given a bad argument throws ServiceFailure; the program's
// entry catches it, restores the screen and terminal, reports the message and exits.
// And the one form every message takes on its way out, whatever it quotes.
#include <cstddef>
#include <string>
#include <string_view>

enum FailureCode : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    OutOfStackSpace = 28,
};

struct ServiceFailure {
    FailureCode code;
    const char* message;  // static text: reporting it never allocates
};

// The message the system reports for a failure code.
const char* failure_message(FailureCode code);

[[noreturn]] void fail(FailureCode code);

// What a run that ended in `failure` says, the one text for the command line and the page:
// "Out of memory (error 7)". Into `out` (at most `room` bytes, NUL included) without
// allocating, as running out of memory is reported this way too.
void failure_text(const ServiceFailure& failure, char* out, size_t room);

// Thrown by the key poll when no key can come any more (redirected standard input is
// exhausted, or the terminal hung up): the program ends at once with status 0, without the
// closing screen.
struct InputEnded {};

// A message quotes what came from outside (a file name, an environment value, an X server's
// refusal, a library's error text); its control characters must reach the terminal as text,
// never as commands, as coreutils show names: C0 controls, DEL, the C1 controls (U+0080 to
// U+009F) and bytes that are not UTF-8 become \xHH, a backslash becomes \\, and the rest
// (printable UTF-8) stays as it is.
//
// Escapes `text` into `out` without allocating (the out-of-memory message goes this way):
// at most `capacity` bytes, never part of an escape or of a character. Returns the bytes of
// `text` taken; `written` is set to the bytes put in `out`. A capacity of 16 always takes some.
size_t escape_message_text(std::string_view text, char* out, size_t capacity, size_t& written);
std::string escaped_message_text(std::string_view text);
