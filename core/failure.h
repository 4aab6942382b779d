#pragma once
// Service failures. A service given a bad argument throws ServiceFailure; the program's
// entry catches it, restores the screen and terminal, reports the message and exits.
#include <cstdint>

enum FailureCode : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    OutOfStackSpace = 28,
};

struct ServiceFailure {
    int code;
    const char* message;
};

// The message the system reports for a failure code.
const char* failure_message(int code);

[[noreturn]] void fail(int code);

// Thrown by the key poll when redirected standard input is exhausted: the program ends
// at once with status 0, without the closing screen.
struct InputEnded {};
