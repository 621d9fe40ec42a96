#pragma once

// The aggregators that keep the earliest or the latest value. Every data
// point (3 to 8) is their own; a combine picks by timestamp, never by value,
// and a combined point stands for one value (count 1).

#include "kernel/aggregators/aggregator_base.hpp"

namespace yvo::aggregation {

struct first_aggregator : aggregator_base<first_aggregator>
{
    static constexpr std::size_t own_first = 3;
    static constexpr std::size_t own_last = 8;
    // On equal timestamps the left point stays.
    template <typename T>
    data_point<T> do_merge_results(const data_point<T> & a, const data_point<T> & b) const;
};

struct last_aggregator : aggregator_base<last_aggregator>
{
    static constexpr std::size_t own_first = 3;
    static constexpr std::size_t own_last = 8;
    // On equal timestamps the right point wins.
    template <typename T>
    data_point<T> do_merge_results(const data_point<T> & a, const data_point<T> & b) const;
};

} // namespace yvo::aggregation
