#pragma once

// The small buckets of a bulk read, copied out of the replies that brought
// them: a read holds every bucket it has not handed out yet, and a bucket of
// a row or two, viewing its reply, kept the whole reply frame (every
// shard's framing and status) and an array of column entries of its own.

#include "client/readers/shard_part_order.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <cstddef>
#include <vector>

namespace yvo::client::detail {

// A bucket of fewer rows than this is copied; a larger one keeps viewing its
// reply, whose framing is small beside its rows.
inline constexpr std::size_t coalesced_bucket_rows = 64;

// The most rows one copied bucket holds, so that a read handed out in blocks
// lets go of the memory of the rows it has handed out.
inline constexpr std::size_t coalesced_run_rows = 65'536;

// Replaces each run of consecutive small buckets of `buckets` (ordered by
// base time) that carry the same columns of the same kinds by one bucket
// holding their rows in that order, in one block of its own memory: the
// times become offsets from the run's first base time (a bucket whose times
// do not fit that starts a run of its own), every value and byte is copied,
// and nothing views the replies any more. The rows, their order, their times
// and values read the same.
void coalesce_small_buckets(std::vector<protocol::ts::bulk_reply::decoded_bucket> & buckets);

// Replaces each run of buckets of one shard (one base time, the same column
// kinds) whose rows, read bucket after bucket, are not in time order by one
// bucket of their rows in time order (rows of one time in the order they
// came, the part of the node that owns the present bucket's name last),
// copied as above: the parts of a shard that several nodes, or several
// buckets of one node, answered.
void merge_shard_parts(std::vector<protocol::ts::bulk_reply::decoded_bucket> & buckets,
                       const present_bucket_owner & owner);

} // namespace yvo::client::detail
