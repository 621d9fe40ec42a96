#pragma once

// The aggregated tables the soak makes and drops (CREATE AGGREGATED TABLE),
// apart from the tables that hold its rows, and their existence read back
// once a round's faults ended.

#include "soak/operation_context.hpp"

#include <functional>
#include <string>
#include <vector>

namespace yvo::soak {

inline const std::vector<std::string> aggregated_tables = {"sa0", "sa1"};

// Each one's existence against the model; the differences are appended to
// `problems`, and the returned step settles the model to what was read.
std::function<void()> compare_aggregated_tables(soak_context & context, yvo_handle_t reader,
                                                std::vector<std::string> & problems);

} // namespace yvo::soak
