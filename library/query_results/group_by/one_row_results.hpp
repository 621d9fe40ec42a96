#pragma once

// The partial result of one row, per aggregator and value type. Every path
// of the client GROUP BY folds a row into its group as the aggregator's own
// merge of the group's result with this one-row result, so that a fold and a
// merge of two partial results can never disagree. A pairing without an
// overload here is one the aggregator refuses: its rows make the group's
// result invalid.

#include "kernel/aggregators/aggregator.hpp"
#include "kernel/aggregators/saturating.hpp"
#include "records/aggregation/null_values.hpp"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace yvo::query::one_row {

using yvo::shared_buffer;

template <typename V>
concept scalar_value = std::same_as<V, std::int64_t> || std::same_as<V, double> ||
    std::same_as<V, yvo::timespec> || std::same_as<V, shared_buffer>;
template <typename V>
concept number_value = std::same_as<V, std::int64_t> || std::same_as<V, double>;
template <typename V>
concept ordered_value =
    std::same_as<V, std::int64_t> || std::same_as<V, double> || std::same_as<V, yvo::timespec>;

// NULL values: the smallest int64, any NaN, the null timestamp, a buffer
// without bytes (or no buffer at all).
inline bool is_null_value(std::int64_t v) noexcept
{
    return v == std::numeric_limits<std::int64_t>::min();
}
inline bool is_null_value(double v) noexcept
{
    return std::isnan(v);
}
inline bool is_null_value(const yvo::timespec & v) noexcept
{
    return v.is_null();
}
inline bool is_null_value(const shared_buffer & v) noexcept
{
    return !v || v->begin() == nullptr || v->begin() == v->end();
}

inline double as_double(std::int64_t v) noexcept
{
    return static_cast<double>(v);
}
inline double as_double(double v) noexcept
{
    return v;
}

template <scalar_value V>
aggregation::invalid_result row_result(aggregation::invalid_aggregator, const yvo::timespec &, const V &)
{
    return {};
}

template <scalar_value V>
aggregation::count_result row_result(aggregation::count_aggregator, const yvo::timespec &, const V &)
{
    return {1};
}

template <scalar_value V>
yvo::data_point<V> row_result(aggregation::first_aggregator, const yvo::timespec & t, const V & v)
{
    return {t, v, 1};
}

template <scalar_value V>
yvo::data_point<V> row_result(aggregation::last_aggregator, const yvo::timespec & t, const V & v)
{
    return {t, v, 1};
}

template <typename X, ordered_value V>
requires std::same_as<X, aggregation::min_aggregator> || std::same_as<X, aggregation::max_aggregator> ||
    std::same_as<X, aggregation::abs_min_aggregator> || std::same_as<X, aggregation::abs_max_aggregator>
        yvo::data_point<V> row_result(X, const yvo::timespec & t, const V & v)
{
    return {t, v, 1};
}

template <scalar_value V>
aggregation::adjacent_count_result<V> row_result(aggregation::adjacent_count_aggregator,
                                                 const yvo::timespec & t, const V & v)
{
    return {1, v, v, t, 0};
}

template <scalar_value V>
yvo::frequency_map<V> row_result(aggregation::histogram_aggregator, const yvo::timespec &, const V & v)
{
    yvo::frequency_map<V> map;
    map.counts.emplace(v, 1);
    return map;
}

// The sums: a double term, and for int64 the exact term beside it. The plain
// sum wraps; the magnitudes (absolute values, squares) saturate.
inline aggregation::accumulation_result<double> row_result(aggregation::sum_aggregator, const yvo::timespec &,
                                                           double v)
{
    return {1, v};
}
inline aggregation::accumulation_result<std::int64_t> row_result(aggregation::sum_aggregator,
                                                                 const yvo::timespec &, std::int64_t v)
{
    return {1, as_double(v), v};
}
inline aggregation::accumulation_result<double> row_result(aggregation::sum_of_abs_aggregator,
                                                           const yvo::timespec &, double v)
{
    return {1, std::fabs(v)};
}
inline aggregation::accumulation_result<std::int64_t> row_result(aggregation::sum_of_abs_aggregator,
                                                                 const yvo::timespec &, std::int64_t v)
{
    // v is never the smallest value, which is NULL.
    const std::int64_t magnitude = v < 0 ? -v : v;
    return {1, as_double(magnitude), magnitude};
}
inline aggregation::accumulation_result<double> row_result(aggregation::squared_sum_aggregator,
                                                           const yvo::timespec &, double v)
{
    return {1, v * v};
}
inline aggregation::accumulation_result<std::int64_t> row_result(aggregation::squared_sum_aggregator,
                                                                 const yvo::timespec &, std::int64_t v)
{
    return {1, as_double(v) * as_double(v), aggregation::saturating_mul(v, v)};
}
inline aggregation::accumulation_result<double> row_result(aggregation::product_aggregator,
                                                           const yvo::timespec &, double v)
{
    return {1, v};
}
inline aggregation::accumulation_result<std::int64_t> row_result(aggregation::product_aggregator,
                                                                 const yvo::timespec &, std::int64_t v)
{
    return {1, as_double(v), v};
}

template <number_value V>
aggregation::accumulation_result<double> row_result(aggregation::harmonic_mean_aggregator,
                                                    const yvo::timespec &, const V & v)
{
    return {1, 1.0 / as_double(v)};
}

// A mantissa in [0.5, 1) (0 for 0) and the exponent of 2 that goes with it.
template <number_value V>
aggregation::product_result row_result(aggregation::geometric_mean_aggregator, const yvo::timespec &,
                                       const V & v)
{
    int exponent = 0;
    const double mantissa = std::frexp(as_double(v), &exponent);
    return {1, mantissa, exponent};
}

// One value's powers about itself (all 0): the merge into a group's result
// takes them about that result's shift (the lean pass of a column takes a
// group's powers about its mean instead). The specified raw powers cancel
// catastrophically once the mean is large against the spread.
template <std::size_t K, typename V> aggregation::moments<K> moments_of(const V & v)
{
    return aggregation::moments<K>{1, {}, as_double(v)};
}

template <number_value V>
aggregation::moments<2> row_result(aggregation::variance_aggregator, const yvo::timespec &, const V & v)
{
    return moments_of<2>(v);
}
template <number_value V>
aggregation::moments<3> row_result(aggregation::skewness_aggregator, const yvo::timespec &, const V & v)
{
    return moments_of<3>(v);
}
template <number_value V>
aggregation::moments<4> row_result(aggregation::kurtosis_aggregator, const yvo::timespec &, const V & v)
{
    return moments_of<4>(v);
}

template <number_value V>
aggregation::minmax_result<yvo::data_point<V>> row_result(aggregation::spread_aggregator,
                                                          const yvo::timespec & t, const V & v)
{
    const yvo::data_point<V> point{t, v, 1};
    return {1, point, point};
}

template <number_value V>
aggregation::sum_of_abs_changes_result<V> row_result(aggregation::sum_of_abs_changes_aggregator,
                                                     const yvo::timespec & t, const V & v)
{
    return {1, v, v, t, V{}};
}

template <number_value V>
yvo::tdigest row_result(aggregation::tdigest_aggregator, const yvo::timespec &, const V & v)
{
    yvo::tdigest digest;
    digest.centroids.push_back({as_double(v), 1});
    return digest;
}

template <number_value V>
yvo::qdigest<V> row_result(aggregation::qdigest_aggregator, const yvo::timespec &, const V & v)
{
    yvo::qdigest<V> digest;
    digest.set_bounds(v, v);
    digest.nodes[1] = 1;
    digest.total = 1;
    return digest;
}

// Whether the aggregator folds values of type V at all.
template <typename X, typename V>
concept folds = requires(X x, const yvo::timespec & t, const V & v)
{
    row_result(x, t, v);
};

template <typename X, typename V>
using row_result_t =
    decltype(row_result(std::declval<X>(), std::declval<const yvo::timespec &>(), std::declval<const V &>()));

// Folds `row` into `held`, a result of the same type, by the aggregator's
// own merge (the invalid result folds into itself). A frequency map takes
// the row's counts in place: the merge would copy the whole map for every
// row, and adding the counts is what it computes.
template <typename X, typename R> void fold_into(const X & aggregator, R & held, const R & row)
{
    if constexpr (std::is_same_v<R, aggregation::invalid_result>) {
        return;
    } else if constexpr (requires { held.counts; }) {
        for (const auto & [value, count] : row.counts)
            held.counts[value] += count;
    } else {
        held = aggregator.do_merge_results(held, row);
    }
}

} // namespace yvo::query::one_row
