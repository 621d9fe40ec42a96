#pragma once

// The small checks the table functions make around their requests.

#include "records/entries/alias.hpp"
#include "serialization/uuid.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <utility>

namespace yvo::client {

class node_client_base;

// 0 unless the schema can be read and is not a time-series table's
// (invalid argument), or its owner could not be reached or did not answer
// (that connection failure): any other failure to read the schema (a table
// that does not exist, say) is reported by the operation that follows.
yvo_error_t require_timeseries_table(node_client_base & handle, const yvo::alias<> & table);

// The shard size in milliseconds; the output is untouched on failure.
yvo_error_t ts_get_shard_size(node_client_base & handle, const yvo::alias<> & table,
                              std::uint64_t & shard_size);

// The name a bucket is stored under: the bucket name, extended by the shard
// and TTL suffix when its table has a time to live.
std::pair<yvo_error_t, yvo::alias<>> compute_ts_full_alias(node_client_base & handle,
                                                           const yvo::alias<> & bucket);

} // namespace yvo::client
