#pragma once

// The timestamps of the rows of a prepared selection that match its WHERE
// inside the caller's intervals, ascending, one per matching row. Without a
// condition they are read with the bulk reader; otherwise every node
// evaluates the condition on a select request.

#include "client/handle/perf_tracker.hpp"
#include "client/readers/select_context.hpp"
#include "client/requests/batch_token.hpp"
#include "serialization/chord/carrier.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <tbb/queuing_mutex.h>

#include <vector>

namespace yvo::client {

// Appends each node's row times to `out` as the replies arrive.
struct select_ts_batch_policy
{
    perf_tracker & tracker;
    const select_context & context;
    tbb::queuing_mutex mutex;
    std::vector<yvo::timespec> & out;

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer);
};

// `out` is emptied; `intervals` are sorted, merged and narrowed in place.
yvo_error_t select_ts(client_information & information, const select_context & context,
                      std::vector<yvo::timespec> & out, time::interval_list & intervals);

} // namespace yvo::client
