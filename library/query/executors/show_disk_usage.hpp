#pragma once

// SHOW DISK_USAGE ON entries: each entry's owner is asked for the entry's
// size, one batched request per node, all nodes at once; a time-series
// table adds the size of its data summed over every node. One one-row int64
// column "disk_usage" per entry.

#include "client/handle/node_client_base.hpp"
#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <mutex>

namespace yvo::query {

struct disk_usage_result
{
    std::uint8_t entry_type = 0;
    std::uint64_t size = 0;
};

using alias_by_index = boost::unordered_flat_map<std::uint64_t, yvo::alias<>>;
using usage_by_alias =
    boost::unordered_flat_map<yvo::alias<>, disk_usage_result, alias_id_hash, alias_id_equal>;

// Folds the replies of one node; runs on the network threads for different
// nodes at once.
struct disk_usage_policy
{
    client::perf_tracker & tracker;
    std::mutex lock;
    usage_by_alias usage;
    const alias_by_index & aliases;

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
};

struct execute_show_disk_usage
{
    client::node_client_base & client;
    const show_disk_usage_request & request;
    intermediate_results & results;
    alias_by_index aliases_by_index{};

    yvo_error_t execute();
    yvo_error_t init_batch(client::batch_token & batch);
    yvo_error_t run_batch(client::batch_token & batch);
    // Replaces any column stored under the entry's "disk_usage".
    void add_result(const yvo::alias<> & entry, std::uint64_t size);
};

} // namespace yvo::query
