#pragma once
// What the terminal view's tests share: a machine run by the simulated clock, and a
// character picture as one list to compare.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "gfx/screen.h"
#include "platform/terminal_view/cell_changes.h"
#include "tests/scripted_machine.h"
#include "text/font.h"

// A machine on the graphics screen, run by the simulated clock.
struct MachineRun : ScriptedMachine {
    MachineRun() {
        simulate_clock();
        start_display(*m);
    }
    // Frames, with "N" now and then so that every kind of display comes by.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            if (m->frames_run % 150 == 149) sp.keys.push_back(KeyEvent{'n', 49});
            run_frame(*m);
            ++m->frames_run;
        }
    }
};

inline std::vector<uint32_t> cells_of(const CellPicture& p, int first_row, int last_row) {
    std::vector<uint32_t> out;
    for (int r = first_row; r <= last_row; ++r)
        for (int c = 0; c < p.columns; ++c) {
            const size_t i = size_t(r) * size_t(p.columns) + size_t(c);
            out.insert(out.end(), {p.characters[i], p.foreground[i], p.background[i]});
        }
    return out;
}

// `text` painted as the program prints it: 8 x 16 cells of the font from text row `row`,
// column `column` (from 0), in `foreground` on `background`.
inline void paint_text(ScreenState& s, int row, int column, const char* text, uint8_t foreground, uint8_t background) {
    for (int k = 0; text[k]; ++k)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                s.frame.pixels[(row * 16 + y) * frame_width + (column + k) * 8 + x] =
                    (font_8x16[uint8_t(text[k])][y] & (0x80 >> x)) ? foreground : background;
}
