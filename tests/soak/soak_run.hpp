#pragma once

// One run of the fault soak: a cluster of three test nodes, a stream of
// operations drawn from the seed with faults set between them, every
// answer recorded in the model, and the cluster read back after each
// round of faults. The run stops at the first fault it finds and prints
// what replays it.

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

struct soak_options
{
    std::uint64_t seed = 1;
    // The run ends after this many seconds or operations, whichever comes
    // first (0: no limit of that kind).
    std::uint64_t seconds = 60;
    std::uint64_t operations = 0;
    // The handle's time-out for each exchange: whole seconds, at least 1000,
    // as the handle takes it (run_soak stops on any other).
    int call_timeout_ms = 1'000;
    bool verbose = false;
    // A secured cluster whose handles encipher every frame: an earlier
    // answer played back must then be refused, never taken.
    bool enciphered = false;
    // Only these operations (soak_context::only); empty: every one.
    std::vector<std::string> only;
    // Faults left out, by a word of their name ("silent", "stopped").
    std::vector<std::string> without;
    // The changes of definitions drawn beside reads (--changes-beside-reads):
    // "rename-column", "add-column", "drop-table" and "drop-column".
    std::vector<std::string> changes_beside_reads = {"rename-column", "add-column", "drop-table",
                                                     "drop-column"};
};

// 0 when no fault was found, 1 when one was, 2 when the run could not start
// (no cluster, or a time-out the handle does not take).
int run_soak(const soak_options & options);

} // namespace yvo::soak
