#pragma once

// The infinite-window kernel: one running aggregate per partition and column,
// folded with every column range passed in and appended, at time 0, after
// each call.

#include "kernel/aggregators/bucket_statistic.hpp"
#include "kernel/objects/finalize_aggregation.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::kernel {

// The running result is stored before it is appended: a failed append leaves
// it updated.
template <typename Series, typename X, typename T>
boost::system::error_code
infinite_window_aggregate(Series & series, aggregation::partial_result & running,
                          const X & aggregator, aggregation_type type, const column<T> & input,
                          typename column<T>::iterator first, typename column<T>::iterator last)
{
    running = aggregator.merge_results(running, bucket_statistic(aggregator, input, first, last));
    return finalize_aggregation(series, type, yvo::timespec{0, 0}, running);
}

} // namespace yvo::kernel
