#pragma once

// The start of every shard of a table that some node holds data for: every
// node of the ring is asked, and their lists are merged.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/container/flat_set.hpp>
#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace yvo::client {

class node_client_base;

using shard_set = boost::container::flat_set<base_time_type, std::less<base_time_type>,
                                             tbb::scalable_allocator<base_time_type>>;

// The nodes that hold each shard: as a rule one, but the shard of a table
// whose time to live changed may lie on several (ttl_move.hpp), until its
// earlier buckets are moved.
class shard_holders
{
  public:
    // The starts `node` reported (sorted, each once).
    void add(const yvo::id & node, std::span<const base_time_type> starts);
    // Sorts what was added; before any look-up.
    void seal();

    // Calls `visit(node)` for each node that reported `start`, in node order.
    template <typename Visit> void for_each_holder(base_time_type start, Visit && visit) const
    {
        auto at = std::ranges::lower_bound(starts_, start, {}, &held_start::first);
        for (; at != starts_.end() && at->first == start; ++at)
            visit(nodes_[at->second]);
    }
    bool empty() const noexcept { return starts_.empty(); }

  private:
    using held_start = std::pair<base_time_type, std::uint32_t>;
    std::vector<yvo::id> nodes_;
    std::vector<held_start> starts_;
};

struct ts_get_shards_batch_policy
{
    perf_tracker * tracker;
    std::mutex mutex;
    shard_set shards;
    // Filled too when set.
    shard_holders * holders = nullptr;

    explicit ts_get_shards_batch_policy(perf_tracker * perf) : tracker{perf} { shards.reserve(1000); }

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
};

// On success `shards` holds exactly the starts found, and `holders`, when
// given, which node reported each.
yvo_error_t ts_get_shards(node_client_base & handle, const transaction_token & token,
                          const yvo::alias<> & table, shard_set & shards, shard_holders * holders = nullptr);

// A fresh token for the table; the array is the handle's (null for none).
yvo_error_t ts_get_shards(node_client_base & handle, const yvo::alias<> & table, std::int64_t *& shards,
                          std::uint64_t & count);

// Each of the ring's n nodes is asked to keep size / n + 1.
yvo_error_t ts_expire_by_size(node_client_base & handle, const yvo::alias<> & table, std::uint64_t size);

} // namespace yvo::client
