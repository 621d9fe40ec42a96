#pragma once

// The write road: seeded sequences of writes on two handles of a test
// cluster, a step at a time or two at once, every table read back after
// each round against the model of what the writes leave (table_state.hpp).
// The run stops at the first difference, prints the command that replays
// it and, where that is cheap, the shortest sequence of the same rounds it
// found that still fails the same way.

#include <cstdint>
#include <set>
#include <string>

namespace yvo::soak::writes {

struct road_options
{
    std::uint64_t seed = 1;
    // The run ends after this many seconds or rounds, whichever comes first
    // (0: no limit of that kind).
    std::uint64_t seconds = 60;
    std::uint64_t rounds = 0;
    // Features left out (steps.hpp, skippable_features).
    std::set<std::string> skipped;
    bool reduce = true;
    bool verbose = false;
};

// 0 when no fault was found, 1 when one was, 2 when the run could not start.
int run_road(const road_options & options);

} // namespace yvo::soak::writes
