#pragma once

// The blobs whose expiry the soak changes (expiry_entries), made as a run
// starts, and their expiry read back once a round's faults ended.

#include "soak/operation_context.hpp"

#include <functional>
#include <string>
#include <vector>

namespace yvo::soak {

// Makes them with the model; the answer of the first put that failed.
answer make_expiry_entries(yvo_handle_t handle, entry_model & entries);

// Each entry's expiry against the times the model holds; the differences
// are appended to `problems`, and the returned step settles the model to
// what was read.
std::function<void()> compare_expiries(soak_context & context, yvo_handle_t reader,
                                       std::vector<std::string> & problems);

} // namespace yvo::soak
