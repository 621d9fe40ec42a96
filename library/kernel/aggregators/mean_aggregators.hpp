#pragma once

// The geometric mean keeps a product split into mantissa and exponent; the
// harmonic mean a count and the sum of the reciprocals.

#include "kernel/aggregators/aggregator_base.hpp"

namespace yvo::aggregation {

struct geometric_mean_aggregator : aggregator_base<geometric_mean_aggregator>
{
    static constexpr std::size_t own_first = 21;
    static constexpr std::size_t own_last = 21;
    // The mantissas multiply and are brought back into [0.5, 1) at once, so
    // that no chain of merges can overflow or underflow them.
    product_result do_merge_results(const product_result & a, const product_result & b) const;
};

struct harmonic_mean_aggregator : aggregator_base<harmonic_mean_aggregator>
{
    static constexpr std::size_t own_first = 10;
    static constexpr std::size_t own_last = 10;
    // A NaN sum drops out while its count still adds.
    accumulation_result<double> do_merge_results(const accumulation_result<double> & a,
                                                 const accumulation_result<double> & b) const;
};

} // namespace yvo::aggregation
