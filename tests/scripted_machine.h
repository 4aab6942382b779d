#pragma once
// A machine talking to a scripted platform: what most of the program's tests start from,
// built in one place. The machine keeps a pointer to the platform, so the pair never moves.
#include <memory>

#include "app/machine.h"
#include "tests/scripted_platform.h"

struct ScriptedMachine {
    ScriptedPlatform sp;
    std::unique_ptr<Machine> m;

    ScriptedMachine() { reset(); }
    ScriptedMachine(const ScriptedMachine&) = delete;
    ScriptedMachine& operator=(const ScriptedMachine&) = delete;

    // A fresh platform and machine, for the next case of a table.
    void reset() {
        m.reset();
        sp = ScriptedPlatform{};
        init_scripted(sp);
        m = make_machine(sp.platform);
    }
    // The simulated clock (the frame pause moves it, the test sets it), by default at noon,
    // far from midnight.
    void simulate_clock(int hundredths = hms(12, 0, 0)) {
        m->clock.simulated = true;
        m->clock.hundredths = hundredths;
    }
};
