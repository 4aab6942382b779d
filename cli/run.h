#pragma once
// The program's entry: options, backend, the display, the closing screen, the exit status.

#include "core/exit_status.h"

int run_korvell(int argc, const char* const* argv);
