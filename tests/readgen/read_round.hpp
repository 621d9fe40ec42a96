#pragma once

// The read round: for each seed, tables of drawn schemas and rows are
// created on a test cluster of three nodes, pushed by the columnar push, and
// read back by every reader and by the Arrow exports, every cell compared
// with what was pushed (read_checks.hpp).

#include "readgen/drawn_tables.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::readgen {

struct round_options
{
    std::vector<std::uint64_t> seeds;
    std::size_t tables_per_seed = 4;
    draw_limits limits;
    bool verbose = false;
    // Where the Arrow reads go as IPC streams for arrow_check.mjs (none:
    // not written).
    std::string arrow_folder;
};

// Prints a line per failed check and a closing "N passed, M failed"; the
// exit status is 0 when every check passed.
int run_round(const round_options & options);

} // namespace yvo::readgen
