#pragma once

// The aggregators over changes between consecutive non-NULL values: how many
// times the value changes, and the sum of the absolute changes. A partial
// result keeps its run's first and last value and first timestamp, so that
// two runs join without their rows: the earlier run (by first timestamp, the
// left one on a tie) goes first, and the seam between them counts too.

#include "kernel/aggregators/aggregator_base.hpp"

#include <cstdint>

namespace yvo::aggregation {

struct adjacent_count_aggregator : aggregator_base<adjacent_count_aggregator>
{
    static constexpr std::size_t own_first = 15;
    static constexpr std::size_t own_last = 18;
    template <typename T>
    adjacent_count_result<T> do_merge_results(const adjacent_count_result<T> & a,
                                              const adjacent_count_result<T> & b) const;
};

struct sum_of_abs_changes_aggregator : aggregator_base<sum_of_abs_changes_aggregator>
{
    static constexpr std::size_t own_first = 19;
    static constexpr std::size_t own_last = 20;
    // The int64 jump and sums saturate: a total of magnitudes is never negative.
    template <typename T>
    sum_of_abs_changes_result<T> do_merge_results(const sum_of_abs_changes_result<T> & a,
                                                  const sum_of_abs_changes_result<T> & b) const;
};

} // namespace yvo::aggregation
