#pragma once
// What the environment says about the terminal, for what it cannot be asked.

#include "platform/terminal_view/cell_changes.h"

// How to give the terminal colours: 24-bit where it said it takes them (`answered_direct`)
// or COLORTERM says so, 256 where TERM says it has them, else the sixteen. The Linux
// console has the sixteen whatever it is told.
ColourMode terminal_colour_mode(bool answered_direct);

// The ChafaSymbolTags of the symbols the terminal can show: from its locale (UTF-8 or not)
// and what TERM says it is.
int terminal_symbol_tags();
