#include "app/status_and_keys.h"

#include "app/display_cycle.h"

void show_countdown(Machine&) {}
void expire_status(Machine&) {}
void handle_key(Machine& m) { m.display.quit = 1; }
