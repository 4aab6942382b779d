#include "core/failure.h"

const char* failure_message(FailureCode code) {
    switch (code) {
    case IllegalFunctionCall: return "Illegal function call";
    case Overflow: return "Overflow";
    case OutOfMemory: return "Out of memory";
    case TypeMismatch: return "Type mismatch";
    case OutOfStackSpace: return "Out of stack space";
    }
    return "Unprintable error";
}

void fail(FailureCode code) { throw ServiceFailure{code, failure_message(code)}; }
