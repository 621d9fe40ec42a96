#pragma once

// The values the soak's PUT statements write into each kind of entry, and
// how the read back finds them: the same text for both, so that the model
// compares what was written with what is read.

#include "soak/operation_context.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yvo::soak {

struct entry_value
{
    // "DOUBLE": the kind as PUT and LOOKUP name it.
    std::string kind;
    // "12.5": the value as the statement writes it.
    std::string literal;
    // "12.5": the value as the model holds it and the read back gives it.
    std::string held;
};

// The value operation `number` puts into an entry of `pool` (one of the
// pools of entry_model.hpp).
entry_value value_of_operation(const std::vector<std::string> & pool, std::uint64_t number);

// The pools read back through LOOKUP, with their kinds.
struct looked_up_pool
{
    const std::vector<std::string> * entries;
    const char * kind;
};
extern const std::vector<looked_up_pool> looked_up_pools;

// The table of one row the LOOKUPs of the read back read from.
inline const std::string lookup_table = "sl";
// Makes it, as a run starts: the answer of its creation or its row's.
answer make_lookup_table(yvo_handle_t handle);

// The value of each entry of looked_up_pools, by name, through one SELECT of
// their LOOKUPs on `reader`: none for an absent entry. `failed` receives
// the answer of a SELECT that failed.
std::vector<std::pair<std::string, entry_model::value>> look_up_entries(yvo_handle_t reader, answer & failed);

} // namespace yvo::soak
