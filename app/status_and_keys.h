#pragma once
// The countdown, the status value and the keyboard commands.
struct Machine;

void show_countdown(Machine& m);
void expire_status(Machine& m);
void handle_key(Machine& m);
