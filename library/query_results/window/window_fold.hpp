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

} // namespace yvo::query::window_fold
