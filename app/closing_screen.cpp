#include "app/closing_screen.h"

#include "app/display_cycle.h"

void show_closing_screen(Machine& m) {
    clear_screen(m.screen, m.text);
    set_screen_mode(m.screen, m.text, 0);
}
