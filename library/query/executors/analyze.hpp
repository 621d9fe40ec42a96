#pragma once

// ANALYZE: every node of the ring reports the broken shards it holds of
// each table (the shard's start and the indexes of its broken columns), and
// each table shows one row per broken shard: "shard offset" and "error
// count". Nodes hold different copies, so their reports are merged: a shard
// reported by several nodes counts the union of their broken columns.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/maintenance_requests.hpp"
#include "query/statement/table_info.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace yvo::query {

// Per shard start (milliseconds since the epoch), its broken columns.
using broken_shards = std::map<std::int64_t, std::set<std::int64_t>>;

// One node's report: N, N shard starts, N column counts M (LEB128 each),
// then per shard M column indexes of 8 bytes (little-endian). Counts the
// bytes left cannot hold are serialization error 2, checked before
// anything is allocated; bytes after the report are ignored.
boost::system::error_code decode_broken_shards(boost::asio::const_buffer content, broken_shards & out);

// The shard start as a canonical timestamp: nanoseconds in [0, 1e9).
yvo::timespec shard_offset(std::int64_t start_ms) noexcept;

class analyze_policy
{
  public:
    analyze_policy(const table_map & tables, std::size_t ring_size)
        : tables_{tables}, ring_size_{ring_size}, shards_(tables.size())
    {
    }

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data);

    // Per table in map order, once every node has finished.
    const std::vector<broken_shards> & shards() const noexcept { return shards_; }

  private:
    const table_map & tables_;
    std::size_t ring_size_;
    std::mutex mutex_;
    std::vector<broken_shards> shards_;
};

struct execute_analyze
{
    client::node_client_base & client;
    analyze_request & request;
    intermediate_results & results;

    yvo_error_t execute() const;
};

} // namespace yvo::query
