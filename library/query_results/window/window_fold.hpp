#pragma once

// The sum of one window frame's double or int64 rows folded anew, in a
// typed loop that computes exactly what the merge per row of row_fold.hpp
// computes: the same additions in the same order, the first non-null row
// taken whole, a NaN running sum of doubles kept. The sliding sum
// (window_slide.hpp) folds a frame so where its own sum could differ from
// the fold's by more than a rounding.

#include "query_results/columns/row_fold.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace yvo::query::window_fold {

namespace agg = yvo::aggregation;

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
    // The int64 sum, wrapping in two's complement as the merge's does.
    std::uint64_t wrapped = 0;
    for (const std::int64_t v : values) {
        if (row_fold::fold_row_is_null(v)) continue;
        const double x = row_fold::fold_as_double(v);
        if (count == 0 || std::isnan(sum)) {
            sum = x;
            wrapped = static_cast<std::uint64_t>(v);
        } else {
            sum += x;
            wrapped += static_cast<std::uint64_t>(v);
        }
        ++count;
    }
    if (count == 0) return agg::empty_result{};
    return agg::accumulation_result<std::int64_t>{count, sum, static_cast<std::int64_t>(wrapped)};
}

} // namespace yvo::query::window_fold
