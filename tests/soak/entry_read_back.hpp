#pragma once

// Reading the single entries, the tag links and the times to live back on a
// fresh handle once a round's faults ended, against the entry model: each
// entry's value, each link as the entry lists it and as the tag lists the
// entry (the two must agree), each table's time to live.

#include "soak/operation_context.hpp"

#include <functional>
#include <string>
#include <vector>

namespace yvo::soak {

// The differences found are appended to `problems`; the returned step
// settles the model to what was read, once nothing differed.
std::function<void()> compare_entries(soak_context & context, yvo_handle_t reader,
                                      std::vector<std::string> & problems);

} // namespace yvo::soak
