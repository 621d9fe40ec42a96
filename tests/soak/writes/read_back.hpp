#pragma once

// A table as the cluster holds it, and how it differs from what the model
// holds: its columns in order with their kinds, and at each time the same
// rows (as many of each), its shard size and its time to live.

#include "soak/calls.hpp"
#include "soak/writes/table_state.hpp"

#include <optional>
#include <string>
#include <vector>

namespace yvo::soak::writes {

struct seen_table
{
    bool exists = false;
    std::int64_t ttl_seconds = 0;
    std::uint64_t shard_ms = 0;
    std::vector<column> columns;
    std::vector<row> rows;
};

// The table read on `handle`; the answer that stopped the read, when one
// did.
std::optional<answer> read_table(yvo_handle_t handle, const std::string & name, seen_table & seen);

// The ways `seen` differs from every one of `candidates` (the states the
// steps of a round leave in either order): empty when each shard's rows are
// those of some candidate. A candidate left unsettled is compared by its
// columns only.
std::vector<std::string> differences(const std::string & name, const seen_table & seen,
                                     const std::vector<const table_state *> & candidates);

} // namespace yvo::soak::writes
