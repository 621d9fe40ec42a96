#pragma once

// The parts of a read's ranges that lie in shards a listing found: a read
// over a wide span of small shards asks the few that hold rows instead of
// every shard of the span.

#include "client/tables/ts_shards.hpp"
#include "time/interval.hpp"

#include <cstdint>

namespace yvo::client {

// `ranges` sorted and disjoint; `shards` the starts (in milliseconds) of
// shards of `shard_size` milliseconds. The result is sorted and disjoint,
// each piece within one shard or a run of adjacent ones.
time::interval_list within_listed_shards(const time::interval_list & ranges, const shard_set & shards,
                                         std::int64_t shard_size);

} // namespace yvo::client
