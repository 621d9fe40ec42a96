#pragma once

// Reading the single entries, the tag links and the times to live back on a
// fresh handle once a round's faults ended, against the entry model: each
// entry's value, each link as the entry lists it and as the tag lists the
// entry (the two must agree), each table's time to live.

#include "soak/operation_context.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace yvo::soak {

// The differences found are appended to `problems`; the returned step
// settles the model to what was read, once nothing differed.
std::function<void()> compare_entries(soak_context & context, yvo_handle_t reader,
                                      std::vector<std::string> & problems);

// After a purge: each entry, and each tag's link, gone, or (`all_gone`
// false: the purge failed, each node may or may not have purged) gone or as
// the model holds it. The differences are appended to `problems`.
void compare_purged_entries(soak_context & context, yvo_handle_t reader, bool all_gone,
                            std::vector<std::string> & problems);

// The table's time to live in seconds, read back; a difference from
// `modelled` (or a failed read, and nothing) is appended to `problems`.
std::optional<std::int64_t> compare_ttl(yvo_handle_t reader, const std::string & table,
                                        const std::set<std::int64_t> & modelled,
                                        std::vector<std::string> & problems);

} // namespace yvo::soak
