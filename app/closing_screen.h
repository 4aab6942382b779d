#pragma once
// The closing screen: a run ended by a key leaves the graphics screen for the text screen
// and prints the help text there, so that it is what the console (or the page) still shows
// once the program has gone.
struct Machine;

// The help text, one line for each of the text screen's first rows.
inline constexpr int closing_help_line_count = 11;
extern const char* const closing_help_lines[closing_help_line_count];

// Leave the graphics screen (the platform's leave_picture) and print the help text on the
// text screen.
void show_closing_screen(Machine& m);
