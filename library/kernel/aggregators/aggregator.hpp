#pragma once

// Every aggregator, and the choice of one from an aggregation type. The
// aggregators hold no data: the variant carries only which one it is, and
// visiting it reaches that aggregator's merges and kernels.

#include "kernel/aggregators/accumulation_aggregators.hpp"
#include "kernel/aggregators/change_aggregators.hpp"
#include "kernel/aggregators/extremum_aggregators.hpp"
#include "kernel/aggregators/first_last_aggregators.hpp"
#include "kernel/aggregators/histogram_aggregator.hpp"
#include "kernel/aggregators/mean_aggregators.hpp"
#include "kernel/aggregators/moments_aggregators.hpp"
#include "kernel/aggregators/plain_aggregators.hpp"
#include "kernel/aggregators/qdigest_aggregator.hpp"
#include "kernel/aggregators/spread_aggregator.hpp"
#include "kernel/aggregators/tdigest_aggregator.hpp"
#include "records/aggregation/aggregation_type.hpp"

#include <variant>

namespace yvo::aggregation {

using aggregator_variant =
    std::variant<invalid_aggregator, abs_min_aggregator, abs_max_aggregator, adjacent_count_aggregator,
                 array_accum_aggregator, count_aggregator, first_aggregator, geometric_mean_aggregator,
                 harmonic_mean_aggregator, histogram_aggregator, kurtosis_aggregator, last_aggregator,
                 max_aggregator, min_aggregator, none_aggregator, product_aggregator, qdigest_aggregator,
                 skewness_aggregator, spread_aggregator, squared_sum_aggregator, sum_aggregator,
                 sum_of_abs_aggregator, sum_of_abs_changes_aggregator, tdigest_aggregator,
                 variance_aggregator>;

namespace detail {

// Calls f with the aggregator of the type; numbers without one (23 to 28,
// 30, 31, 34 to 37, 39, 40, 52 and above) give the invalid aggregator.
template <typename F> decltype(auto) dispatch(aggregation_type type, F && f)
{
    using t = aggregation_type;
    switch (type) {
    case t::first:
    case t::first_timestamp:
        return f(first_aggregator{});
    case t::last:
    case t::last_timestamp:
        return f(last_aggregator{});
    case t::min:
    case t::min_timestamp:
        return f(min_aggregator{});
    case t::max:
    case t::max_timestamp:
        return f(max_aggregator{});
    case t::arithmetic_mean:
    case t::sum:
        return f(sum_aggregator{});
    case t::harmonic_mean:
        return f(harmonic_mean_aggregator{});
    case t::geometric_mean:
        return f(geometric_mean_aggregator{});
    case t::quadratic_mean:
    case t::sum_of_squares:
        return f(squared_sum_aggregator{});
    case t::count:
        return f(count_aggregator{});
    case t::spread:
        return f(spread_aggregator{});
    case t::sample_variance:
    case t::sample_stddev:
    case t::population_variance:
    case t::population_stddev:
        return f(variance_aggregator{});
    case t::abs_min:
    case t::abs_min_timestamp:
        return f(abs_min_aggregator{});
    case t::abs_max:
    case t::abs_max_timestamp:
        return f(abs_max_aggregator{});
    case t::product:
        return f(product_aggregator{});
    case t::skewness:
        return f(skewness_aggregator{});
    case t::kurtosis:
        return f(kurtosis_aggregator{});
    case t::none:
        return f(none_aggregator{});
    case t::distinct_count:
    case t::median:
    case t::histogram:
        return f(histogram_aggregator{});
    case t::adjacent_count:
        return f(adjacent_count_aggregator{});
    case t::sum_of_abs:
        return f(sum_of_abs_aggregator{});
    case t::sum_of_abs_changes:
        return f(sum_of_abs_changes_aggregator{});
    case t::array_accum:
        return f(array_accum_aggregator{});
    case t::approximate_median:
    case t::qdigest:
        return f(qdigest_aggregator{});
    case t::tdigest:
        return f(tdigest_aggregator{});
    default:
        return f(invalid_aggregator{});
    }
}

} // namespace detail

aggregator_variant make_aggregator(aggregation_type type) noexcept;

// The merge of `left` with `right` by the aggregator the variant holds, as
// its merge_results does. Compiled once for every caller that picks the
// aggregator at run time: each aggregator's merge visits every alternative
// of both sides, which costs the compiler more than a call costs the caller.
partial_result merge_results(const aggregator_variant & aggregator, const partial_result & left,
                             const partial_result & right);

} // namespace yvo::aggregation
