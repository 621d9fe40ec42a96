#pragma once

// The spread keeps the least and the greatest point of its rows.

#include "kernel/aggregators/aggregator_base.hpp"

#include <cstdint>

namespace yvo::aggregation {

struct spread_aggregator : aggregator_base<spread_aggregator>
{
    static constexpr std::size_t own_first = 22;
    static constexpr std::size_t own_last = 23;
    // Each point is taken whole from the side that supplies it; equal values
    // and NaN comparisons keep the left side's.
    template <typename T>
    minmax_result<data_point<T>> do_merge_results(const minmax_result<data_point<T>> & a,
                                                  const minmax_result<data_point<T>> & b) const
    {
        return combine_counted(a, b, [](const auto & l, const auto & r) {
            return minmax_result<data_point<T>>{l.count + r.count, l.min.value > r.min.value ? r.min : l.min,
                                                r.max.value > l.max.value ? r.max : l.max};
        });
    }
};

} // namespace yvo::aggregation
