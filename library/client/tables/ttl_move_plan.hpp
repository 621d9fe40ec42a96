#pragma once

// What a move of a table's buckets (ttl_move.hpp) has to do: the table's
// buckets as every node lists them by their prefix, and of those the shards
// that hold a bucket the table's present time to live does not name.

#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <vector>

namespace yvo::client {

class node_client_base;

struct shard_to_move
{
    std::int64_t start = 0;
    // The bucket the table's time to live names for the shard.
    alias<> target;
    // Whether the listing found it.
    bool target_listed = false;
    // The shard's buckets named by another time to live.
    std::vector<alias<>> earlier;
};

// The table's own buckets, listed on every node, that `shard_ms` and `ttl_s`
// do not name, by shard start in ascending order, each once. A bucket is an
// entry the nodes list by a bucket's type under a name the table's shard
// size gives (records/entries/bucket_names.hpp, names_ts_bucket_of): any
// other entry under the table's prefix that reads as a bucket (a blob put
// there, a name of another shard size) is left alone, and logged. The names
// the listing holds are what the move's memory grows with: a row is read a
// round at a time.
yvo_error_t plan_ttl_move(node_client_base & handle, const alias<> & table, std::int64_t shard_ms,
                          std::int64_t ttl_s, std::vector<shard_to_move> & shards);

} // namespace yvo::client
