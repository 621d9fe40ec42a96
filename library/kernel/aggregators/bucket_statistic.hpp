#pragma once

// The per-aggregator hook of the window kernels: the partial result of one
// run of rows of an input column, as the aggregator's own alternative, or the
// invalid result when the aggregator does not take that kind of input. NULL
// values are always skipped.

#include "kernel/aggregators/aggregator.hpp"
#include "kernel/aggregators/null_row.hpp"
#include "kernel/objects/kernel_column.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace yvo::kernel {

namespace detail {

template <typename T> auto point_value(const T & value)
{
    if constexpr (std::is_same_v<T, yvo::slice>)
        return make_shared_buffer(value);
    else
        return value;
}

// The earliest (or, with Last, the latest) non-NULL row of the run; among
// equal offsets the first row wins for first and the last row for last.
template <bool Last, typename T>
aggregation::partial_result pick_row(const column<T> & c, typename column<T>::iterator from,
                                     typename column<T>::iterator to)
{
    const std::size_t begin = static_cast<std::size_t>(from - c.timestamps.begin());
    const std::size_t end = static_cast<std::size_t>(to - c.timestamps.begin());
    std::size_t chosen = end;
    for (std::size_t i = begin; i < end; ++i) {
        if (i >= c.values.size() || is_null_row(c.values[i])) continue;
        if (chosen == end ||
            (Last ? c.timestamps[i] >= c.timestamps[chosen] : c.timestamps[i] < c.timestamps[chosen]))
            chosen = i;
    }
    if (chosen == end) return aggregation::empty_result{};
    using V = decltype(point_value(c.values[chosen]));
    return yvo::data_point<V>{c.timestamp_at(chosen), point_value(c.values[chosen]), 1};
}

} // namespace detail

// Plain column values (no aggregation): the run's first row, NULL or not,
// standing for every row of the run; no other row is read. A run without
// rows has no first row, and a column whose values stop short of its
// offsets cannot give one: both are the invalid result.
template <typename T>
aggregation::partial_result aggregate_column(const aggregation::none_aggregator &, const column<T> & c,
                                             typename column<T>::iterator first,
                                             typename column<T>::iterator last)
{
    const auto i = static_cast<std::size_t>(first - c.timestamps.begin());
    if (first == last || i >= c.values.size()) return aggregation::invalid_result{};
    using V = decltype(detail::point_value(c.values[i]));
    return yvo::data_point<V>{c.timestamp_at(i), detail::point_value(c.values[i]),
                              static_cast<std::uint64_t>(last - first)};
}

template <typename X, typename T>
aggregation::partial_result bucket_statistic(const X & aggregator, const column<T> & c,
                                             typename column<T>::iterator from,
                                             typename column<T>::iterator to)
{
    using namespace aggregation;
    constexpr bool skip = true;
    if constexpr (std::is_same_v<X, none_aggregator>) {
        if (from == to) return empty_result{};
        return aggregate_column(aggregator, c, from, to);
    } else if constexpr (std::is_same_v<X, first_aggregator>) {
        return detail::pick_row<false>(c, from, to);
    } else if constexpr (std::is_same_v<X, last_aggregator>) {
        return detail::pick_row<true>(c, from, to);
    } else if constexpr (std::is_same_v<X, count_aggregator>) {
        return count_result{c.count(from, to, skip)};
    } else if constexpr (std::is_same_v<X, min_aggregator> && requires { c.min(from, to, skip); }) {
        return c.min(from, to, skip);
    } else if constexpr (std::is_same_v<X, max_aggregator> && requires { c.max(from, to, skip); }) {
        return c.max(from, to, skip);
    } else if constexpr (std::is_same_v<X, abs_min_aggregator> && requires { c.abs_min(from, to, skip); }) {
        return c.abs_min(from, to, skip);
    } else if constexpr (std::is_same_v<X, abs_max_aggregator> && requires { c.abs_max(from, to, skip); }) {
        return c.abs_max(from, to, skip);
    } else if constexpr (std::is_same_v<X, spread_aggregator> &&
                         requires { partial_result{c.minmax(from, to, skip)}; }) {
        return c.minmax(from, to, skip);
    } else if constexpr (std::is_same_v<X, sum_aggregator> && requires { c.sum(from, to, skip); }) {
        return c.sum(from, to, skip);
    } else if constexpr (std::is_same_v<X, squared_sum_aggregator> &&
                         requires { c.sum_of_squares(from, to, skip); }) {
        return c.sum_of_squares(from, to, skip);
    } else if constexpr (std::is_same_v<X, sum_of_abs_aggregator> &&
                         requires { c.sum_of_abs(from, to, skip); }) {
        return c.sum_of_abs(from, to, skip);
    } else if constexpr (std::is_same_v<X, product_aggregator> && requires { c.product(from, to, skip); }) {
        return c.product(from, to, skip);
    } else if constexpr (std::is_same_v<X, variance_aggregator> && requires { c.variance(from, to, skip); }) {
        return c.variance(from, to, skip);
    } else if constexpr (std::is_same_v<X, skewness_aggregator> && requires { c.skewness(from, to, skip); }) {
        return c.skewness(from, to, skip);
    } else if constexpr (std::is_same_v<X, kurtosis_aggregator> && requires { c.kurtosis(from, to, skip); }) {
        return c.kurtosis(from, to, skip);
    } else if constexpr (std::is_same_v<X, harmonic_mean_aggregator> &&
                         requires { c.sum_of_reciprocals(from, to, skip); }) {
        return c.sum_of_reciprocals(from, to, skip);
    } else if constexpr (std::is_same_v<X, geometric_mean_aggregator> &&
                         requires { c.split_product(from, to, skip); }) {
        return c.split_product(from, to, skip);
    } else if constexpr (std::is_same_v<X, sum_of_abs_changes_aggregator> &&
                         requires { c.sum_of_abs_changes(from, to, skip); }) {
        return c.sum_of_abs_changes(from, to, skip);
    } else if constexpr (std::is_same_v<X, tdigest_aggregator> && requires { c.tdigest(from, to, skip); }) {
        return c.tdigest(from, to, skip);
    } else if constexpr (std::is_same_v<X, qdigest_aggregator> && requires { c.qdigest(from, to, skip); }) {
        return c.qdigest(from, to, skip);
    } else if constexpr (std::is_same_v<X, histogram_aggregator>) {
        return aggregator.do_aggregate_bucket(c, from, to, skip);
    } else if constexpr (std::is_same_v<X, adjacent_count_aggregator>) {
        const auto run = c.adjacent_count(from, to, skip);
        if constexpr (std::is_same_v<T, yvo::slice>) {
            adjacent_count_result<shared_buffer> copy;
            copy.count = run.count;
            copy.first = make_shared_buffer(run.first);
            copy.last = make_shared_buffer(run.last);
            copy.first_timestamp = run.first_timestamp;
            copy.adjacent_count = run.adjacent_count;
            return copy;
        } else {
            return run;
        }
    } else {
        return invalid_result{};
    }
}

} // namespace yvo::kernel
