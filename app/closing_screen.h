#pragma once
struct Machine;

// Leave the graphics screen and print the help text on the text screen.
void show_closing_screen(Machine& m);
