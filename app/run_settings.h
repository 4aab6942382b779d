#pragma once
// What a run is set up with before its first frame, whoever starts it (the command line, the
// page): the clock, the frame limit, the keys pressed first and the seed's mix. One
// configure_machine, so that the two cannot set a machine up differently.
#include <cstdint>
#include <string>

struct Machine;

struct RunSettings {
    bool simulated_clock = false;
    int start_hundredths = 0;  // the simulated clock's start, hundredths of the day
    int seed_hundredths = -1;  // the real clock's first reading read as this; -1: as it is
    long frames = 0;           // 0: no limit
    std::string start_keys;    // taken by the key polls first, one a frame
    uint64_t seed_mix = 0;     // mixed into the walk's seed when not 0
};

void configure_machine(Machine& machine, const RunSettings& settings);
