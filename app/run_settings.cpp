#include "app/run_settings.h"

#include "app/machine.h"

void configure_machine(Machine& m, const RunSettings& s) {
    m.clock.simulated = s.simulated_clock;
    m.clock.hundredths = s.start_hundredths;
    m.clock.seed = s.seed_hundredths;
    m.frame_limit = s.frames;
    m.start_keys = s.start_keys;
    m.seed_mix = s.seed_mix;
}
