#pragma once
// What the environment says about the terminal, for what it cannot be asked.

// COLORTERM says 24-bit colours, and TERM is not the Linux console.
bool terminal_has_true_colour();

// The ChafaSymbolTags of the symbols the terminal can show: from its locale (UTF-8 or not)
// and what TERM says it is.
int terminal_symbol_tags();
