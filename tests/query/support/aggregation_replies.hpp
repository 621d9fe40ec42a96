#pragma once

// Decoded aggregation replies written directly: one function, its entries
// under keys of one kind, and the node's scanned count.

#include "serialization/protocol/ts/aggregation_results.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace yvo::query::test_support {

inline aggregation::partial_result counted(std::uint64_t n)
{
    return aggregation::count_result{n};
}

template <typename Value>
protocol::ts::evaluate_aggregation_result reply_of(
    const native_function & f,
    std::vector<std::pair<protocol::ts::aggregated_result_key<Value>, aggregation::partial_result>> entries,
    std::uint64_t scanned = 1)
{
    protocol::ts::evaluate_aggregation_result reply;
    reply.count = scanned;
    protocol::ts::aggregated_result_ordered<Value> map;
    for (auto & [key, value] : entries)
        map.insert_or_assign(key, std::move(value));
    reply.results.emplace(f, protocol::ts::aggregated_result_map{std::move(map)});
    return reply;
}

} // namespace yvo::query::test_support
