#pragma once

// Partial aggregates over the changes between adjacent values. The timestamp
// is that of the first value: merging two keeps the first value and timestamp
// of the earlier one and the last value of the later one.

#include "records/aggregation/data_point.hpp"
#include "records/aggregation/null_values.hpp"
#include "time/timespec.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::aggregation {

// Counts the values that differ from the one before.
template <typename T> struct adjacent_count_result
{
    std::uint64_t count = 0;
    T first = null_value<T>();
    T last = null_value<T>();
    yvo::timespec first_timestamp{};
    std::uint64_t adjacent_count = 0;
};

// Sums the absolute differences between adjacent values.
template <typename T> struct sum_of_abs_changes_result
{
    std::uint64_t count = 0;
    T first = null_value<T>();
    T last = null_value<T>();
    yvo::timespec first_timestamp{};
    T sum{};
};

// The smallest and the largest value with their timestamps.
template <typename Point> struct minmax_result
{
    std::uint64_t count = 0;
    Point min{};
    Point max{};
};

} // namespace yvo::aggregation

BOOST_FUSION_ADAPT_TPL_STRUCT((T), (yvo::aggregation::adjacent_count_result)(T), count, first, last,
                              first_timestamp, adjacent_count)
BOOST_FUSION_ADAPT_TPL_STRUCT((T), (yvo::aggregation::sum_of_abs_changes_result)(T), count, first, last,
                              first_timestamp, sum)
BOOST_FUSION_ADAPT_TPL_STRUCT((Point), (yvo::aggregation::minmax_result)(Point), count, min, max)
