#pragma once
// The countdown, the status value and the keyboard commands.
struct Machine;

// Prints the countdown, unless its cells already show that text.
void show_countdown(Machine& m);
void expire_status(Machine& m);
void handle_key(Machine& m);
