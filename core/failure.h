#pragma once
// Service failures. A service given a bad argument throws ServiceFailure; the program's
// entry catches it, restores the screen and terminal, reports the message and exits.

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

// Thrown by the key poll when no key can come any more (redirected standard input is
// exhausted, or the terminal hung up): the program ends at once with status 0, without the
// closing screen.
struct InputEnded {};
