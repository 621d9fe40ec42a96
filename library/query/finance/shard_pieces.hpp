#pragma once

// A time range cut where a table's shards begin: each piece lies in one
// shard (or, past a number of pieces, in a run of neighbouring shards), so
// that whatever a node computes over a piece it computes over the rows of
// one shard it holds, in the order it holds them.

#include "time/interval.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvo::finance {

// The pieces of [begin, end) in order; the range whole when the shard size
// is not positive, none when the range is empty. Never more than `most`
// (at least 1).
std::vector<time::interval> shard_pieces(const time::interval & range, std::int64_t shard_nanoseconds,
                                         std::size_t most);

} // namespace yvo::finance
