#pragma once

// The fold of one window frame's rows. Counts, sums (and so means), least and
// greatest values over double and int64 rows fold in a typed loop that
// computes exactly what the merge per row of row_fold.hpp computes: the same
// additions in the same order, the first non-null row taken whole, the
// earlier point kept on ties, a NaN running sum of doubles kept. Every other
// aggregator and storage folds through row_fold.

#include "query_results/columns/row_fold.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace yvo::query::window_fold {

namespace agg = yvo::aggregation;

template <typename X, typename T>
constexpr bool has_typed_fold = row_fold::fold_number<T> && (std::is_same_v<X, agg::count_aggregator> ||
                                                             std::is_same_v<X, agg::sum_aggregator> ||
                                                             std::is_same_v<X, agg::min_aggregator> ||
                                                             std::is_same_v<X, agg::max_aggregator>);

template <typename T> agg::partial_result fold_count(std::span<const T> values) noexcept
{
    std::uint64_t count = 0;
    for (const T & v : values)
        count += row_fold::fold_row_is_null(v) ? 0 : 1;
    if (count == 0) return agg::empty_result{};
    return agg::count_result{count};
}

inline agg::partial_result fold_sum(std::span<const double> values) noexcept
{
    std::uint64_t count = 0;
    double sum = 0.0;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        // A NaN sum (opposite infinities) stays NaN, as the merge keeps it.
        sum = count == 0 ? v : sum + v;
        ++count;
    }
    if (count == 0) return agg::empty_result{};
    return agg::accumulation_result<double>{count, sum};
}

inline agg::partial_result fold_sum(std::span<const std::int64_t> values) noexcept
{
    std::uint64_t count = 0;
    double sum = 0.0;
    // The exact sum, wrapping at 128 bits as the merge's does.
    unsigned __int128 exact = 0;
    for (const std::int64_t v : values) {
        if (row_fold::fold_row_is_null(v)) continue;
        const double x = row_fold::fold_as_double(v);
        const auto wide = static_cast<unsigned __int128>(static_cast<__int128>(v));
        if (count == 0 || std::isnan(sum)) {
            sum = x;
            exact = wide;
        } else {
            sum += x;
            exact += wide;
        }
        ++count;
    }
    if (count == 0) return agg::empty_result{};
    agg::accumulation_result<std::int64_t> result{count, sum};
    agg::set_exact_sum(result, static_cast<__int128>(exact));
    return result;
}

// The least (Greatest false) or greatest point: only a strictly better value
// replaces the one held, so the earliest of equal values stays.
template <bool Greatest, typename T>
agg::partial_result fold_extremum(std::span<const yvo::timespec> ts, std::span<const T> values) noexcept
{
    std::uint64_t count = 0;
    std::size_t best = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const T v = values[i];
        if (row_fold::fold_row_is_null(v)) continue;
        const bool wins = Greatest ? v > values[best] : v < values[best];
        if (count == 0 || wins) best = i;
        ++count;
    }
    if (count == 0) return agg::empty_result{};
    return yvo::data_point<T>{ts[best], values[best], count};
}

// The rows of one frame folded by X, exactly as row_fold::fold_rows_with
// folds them; `kind` as there.
template <typename X, typename T>
agg::partial_result fold_frame(const X & aggregator, std::span<const yvo::timespec> ts,
                               std::span<const T> values, yvo_query_result_value_type_t kind)
{
    if constexpr (!has_typed_fold<X, T>)
        return row_fold::fold_rows_with(aggregator, row_fold::fold_rows<T>{ts, values}, kind);
    else if constexpr (std::is_same_v<X, agg::count_aggregator>)
        return fold_count(values);
    else if constexpr (std::is_same_v<X, agg::sum_aggregator>)
        return fold_sum(values);
    else
        return fold_extremum<std::is_same_v<X, agg::max_aggregator>>(ts, values);
}

} // namespace yvo::query::window_fold
