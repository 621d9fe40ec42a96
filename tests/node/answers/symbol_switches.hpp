#pragma once

// The fault switches of symbol-table entries (node_faults): a creation lost
// to another client, unreadable code entries and a corrupted index. The
// entry answers ask here before they apply a request.

#include "node/answers/answer_table.hpp"
#include "node/stores/entry_store.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <optional>
#include <string>

namespace yvo::test_node {

// The answer to the creation of integer entry `alias` when a switch takes
// it over; none when the creation goes ahead.
std::optional<yvo_error_t> preempted_symbol_creation(answer_context & context, entry_store::contents & store,
                                                     const std::string & alias);

// The failure that a read of `alias` meets; ok when it reads as stored.
yvo_error_t symbol_read_failure(const answer_context & context, const std::string & alias);

// The integer a read of `alias` answers instead of `stored`.
std::int64_t symbol_integer_read(const answer_context & context, const std::string & alias,
                                 std::int64_t stored);

} // namespace yvo::test_node
