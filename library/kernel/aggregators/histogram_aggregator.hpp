#pragma once

// The aggregator of distinct_count, median and histogram: how often each
// value occurs, as a frequency map of the column's kind (27 to 30). NULL
// values are never counted.

#include "kernel/aggregators/aggregator_base.hpp"
#include "kernel/objects/kernel_column.hpp"

namespace yvo::aggregation {

struct histogram_aggregator : aggregator_base<histogram_aggregator>
{
    static constexpr std::size_t own_first = 27;
    static constexpr std::size_t own_last = 30;

    // A map that counted nothing gives way whole to the other (to the right
    // one when both are empty); two maps with counts merge.
    template <typename T>
    frequency_map<T> do_merge_results(const frequency_map<T> & a, const frequency_map<T> & b) const;

    // The counts of the non-NULL values of the rows [from, to); blob and
    // string values are counted under copies of their bytes, so that the
    // map never points into the column. The flag is not read: NULLs are
    // always skipped.
    template <typename T>
    partial_result do_aggregate_bucket(const kernel::column<T> & column,
                                       typename kernel::column<T>::iterator from,
                                       typename kernel::column<T>::iterator to, bool check_nulls) const;
};

} // namespace yvo::aggregation
