#pragma once

// The row-window kernel: windows of a fixed number of rows, starting every
// hop rows, each finished on its own and appended at the time of its first
// row. With a hop larger than the window the rows between windows belong to
// none. A window of 0 rows aggregates no row; a hop of 0 rows, which would
// never advance, is refused before anything changes.

#include "errors/kernel_error.hpp"
#include "kernel/aggregators/bucket_statistic.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "kernel/objects/finalize_aggregation.hpp"

#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstdint>

namespace yvo::kernel {

template <typename Out, typename X, typename T>
boost::system::error_code row_window_aggregate(Out & out, const X & aggregator, aggregation_type type,
                                               std::uint64_t window_size, std::uint64_t hop_size,
                                               const column<T> & input, typename column<T>::iterator first,
                                               typename column<T>::iterator last)
{
    if (hop_size == 0) return make_error_code(error::internal_error);
    for (auto start = first; start != last;) {
        const auto n = static_cast<std::uint64_t>(last - start);
        const auto end = start + static_cast<std::ptrdiff_t>(std::min(window_size, n));
        const yvo::timespec time = window_time::to_timespec(window_time::row_time(input.base_time, *start));
        const aggregation::partial_result result = bucket_statistic(aggregator, input, start, end);
        if (const auto failed = finalize_aggregation(out, type, time, result)) return failed;
        start += static_cast<std::ptrdiff_t>(std::min(hop_size, n));
    }
    return {};
}

} // namespace yvo::kernel
