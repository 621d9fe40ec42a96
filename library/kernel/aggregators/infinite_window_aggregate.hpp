#pragma once

// The infinite-window kernel: one running aggregate per partition and column,
// folded with every column range passed in and appended, at time 0, after
// each call.

#include "kernel/aggregators/bucket_statistic.hpp"
#include "kernel/objects/finalize_aggregation.hpp"

#include <boost/system/error_code.hpp>

#include <utility>

namespace yvo::kernel {

// The running result is stored before it is appended: a failed append leaves
// it updated. An empty running result takes the fresh one whole, as the
// merge rule does for every aggregator that owns an alternative; for plain
// column values, which own none, this is how the first run's first row
// becomes the running point (the rule alone would make it invalid).
template <typename Series, typename X, typename T>
boost::system::error_code
infinite_window_aggregate(Series & series, aggregation::partial_result & running, const X & aggregator,
                          aggregation_type type, const column<T> & input, typename column<T>::iterator first,
                          typename column<T>::iterator last)
{
    aggregation::partial_result fresh = bucket_statistic(aggregator, input, first, last);
    running = running.index() == 0 ? std::move(fresh) : aggregator.merge_results(running, fresh);
    return finalize_aggregation(series, type, yvo::timespec{0, 0}, running);
}

} // namespace yvo::kernel
