#pragma once

// The plain loop at the heart of an aggregation: every stored row inside the
// request's intervals that satisfies its conditions goes to one group, by
// time bucket and GROUP BY key. Without a bucket duration a row's bucket is
// its shard (keyed by the shard's start), as a node aggregates shard by
// shard; without keys either, every shard with rows in the intervals is a
// group, even when the conditions keep none of them.

#include "node/answers/pushed_columns.hpp"
#include "node/engine/group_key.hpp"
#include "node/engine/row_condition.hpp"

#include "time/duration.hpp"
#include "time/interval.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace yvo::test_node {

struct group_id
{
    // Nanoseconds since the epoch.
    std::int64_t bucket_start = 0;
    std::string key;

    friend auto operator<=>(const group_id &, const group_id &) = default;
};

struct grouping
{
    time::interval_list intervals;
    // Milliseconds, positive.
    std::int64_t shard_size = 0;
    // Zero: by shard.
    time::duration bucket{};
    // Nanoseconds since the epoch: the point the bucket grid runs through.
    std::int64_t origin = 0;
    std::vector<key_column> keys;
};

struct row_groups
{
    // The rows inside the intervals, before any condition.
    std::uint64_t scanned = 0;
    // Each group's rows in time order.
    std::map<group_id, std::vector<picked_row>> groups;
};

row_groups group_rows(std::span<const stored_shard * const> shards, const grouping & how,
                      const row_condition & condition);

} // namespace yvo::test_node
