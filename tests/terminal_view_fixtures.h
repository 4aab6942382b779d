#pragma once
// What the terminal view's tests share: a machine run by the simulated clock, and a
// character picture as one list to compare.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/display_cycle.h"
#include "platform/terminal_view/cell_changes.h"
#include "tests/scripted_platform.h"

// A machine on the graphics screen, run by the simulated clock.
struct MachineRun {
    ScriptedPlatform sp;
    std::unique_ptr<Machine> m;
    MachineRun() {
        init_scripted(sp);
        m = make_machine(sp.platform);
        m->clock.simulated = true;
        m->clock.hundredths = hms(12, 0, 0);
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
