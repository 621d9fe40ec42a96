#pragma once

// The aggregators that keep a count and one running number over double or
// int64 values (alternatives 10 and 11): sums (and arithmetic means), sums
// of squares (and quadratic means), sums of absolute values, products. An
// int64 accumulation carries the number both as a double and as an int64,
// each combined in its own arithmetic; a side whose double is NaN gives way
// there. A double accumulation's NaN is a value (inf + -inf) and stays.

#include "kernel/aggregators/aggregator_base.hpp"

#include <cstdint>

namespace yvo::aggregation {

#define YVO_ACCUMULATION_AGGREGATOR(name)                                                                    \
    struct name : aggregator_base<name>                                                                      \
    {                                                                                                        \
        static constexpr std::size_t own_first = 10;                                                         \
        static constexpr std::size_t own_last = 11;                                                          \
        accumulation_result<double> do_merge_results(const accumulation_result<double> & a,                  \
                                                     const accumulation_result<double> & b) const;           \
        accumulation_result<std::int64_t>                                                                    \
        do_merge_results(const accumulation_result<std::int64_t> & a,                                        \
                         const accumulation_result<std::int64_t> & b) const;                                 \
    }

// The int64 sum wraps in two's complement, as the column statistic does (and
// the mean divides that sum).
YVO_ACCUMULATION_AGGREGATOR(sum_aggregator);
// Magnitudes: the int64 saturates.
YVO_ACCUMULATION_AGGREGATOR(squared_sum_aggregator);
YVO_ACCUMULATION_AGGREGATOR(sum_of_abs_aggregator);
// The int64 product saturates, as the column statistic does.
YVO_ACCUMULATION_AGGREGATOR(product_aggregator);

#undef YVO_ACCUMULATION_AGGREGATOR

} // namespace yvo::aggregation
