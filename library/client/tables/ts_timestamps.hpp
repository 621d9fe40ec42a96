#pragma once

// The timestamps a table holds in some columns within time ranges, from
// every node of the ring, in ascending order with duplicates kept.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ts_columns.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "serialization/chord/carrier.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/container/flat_set.hpp>
#include <tbb/queuing_mutex.h>

#include <cstdint>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

using timestamp_set = boost::container::flat_multiset<yvo::timespec>;

// Merges each node's timestamps into one ascending list. A reply that does
// not decode fails the node with an invalid reply.
struct ts_get_timestamps_batch_policy
{
    perf_tracker * tracker = nullptr;
    tbb::queuing_mutex mutex;
    column_vector<yvo::timespec> result;

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
    void move_results(column_vector<yvo::timespec> & out) { out = std::move(result); }
    // Adds the timestamps to `out`, keeping what it held.
    void copy_results(timestamp_set & out) const;
};

// `columns` empty: every column. On failure `out` is left as it was.
yvo_error_t ts_get_timestamps(node_client_base & handle, timestamp_set & out, const transaction_token & token,
                              const yvo::alias<> & table, const column_names & columns,
                              std::span<const time::interval> ranges, std::uint64_t extra = 0);

} // namespace yvo::client
