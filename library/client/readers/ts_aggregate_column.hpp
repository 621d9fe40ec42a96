#pragma once

// Aggregates of one table column over time ranges, computed by every node on
// what it holds and merged here, request by request, with the merge of each
// request's aggregator: entry i of the result answers request i.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "records/aggregation/aggregation_request.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/column_type.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <tbb/queuing_mutex.h>
#include <tl/expected.hpp>

#include <span>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;

// Folds the nodes' replies: a count equal to the number of requests, then
// that many partial results, each merged into the running result of its
// request. A reply that does not decode or has another count fails its node.
struct ts_aggregate_batch_policy
{
    ts_aggregate_batch_policy(perf_tracker * perf, std::span<const aggregation::request> asked)
        : tracker{perf}, requests{asked}, results(asked.size())
    {
    }

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data);

    perf_tracker * tracker;
    tbb::queuing_mutex mutex;
    std::span<const aggregation::request> requests;
    std::vector<aggregation::partial_result> results;
};

// Whether a column of `type` accepts every request's aggregation.
bool validate_aggregations(kernel::column_type type, std::span<const aggregation::request> requests) noexcept;

// Checks the column against the table's schema (`type` is the kind the
// caller expects: blob and string stand in for each other), checks the
// aggregations, sends the request to every node of the token's ring and
// returns the merged results.
tl::expected<std::vector<aggregation::partial_result>, yvo_error_t>
ts_aggregate_column(node_client_base & handle, const transaction_token & token, const yvo::alias<> & table,
                    std::string_view column, kernel::column_type type,
                    std::span<const aggregation::request> requests);

} // namespace yvo::client
