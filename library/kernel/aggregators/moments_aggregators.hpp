#pragma once

// Variance, skewness and kurtosis keep a count and the sums of the first two,
// three or four powers of the values; two such results combine by adding.

#include "kernel/aggregators/aggregator_base.hpp"

namespace yvo::aggregation {

template <std::size_t Powers>
moments<Powers> combine_moments(const moments<Powers> & a, const moments<Powers> & b)
{
    return combine_counted(a, b, [](const moments<Powers> & l, const moments<Powers> & r) {
        moments<Powers> sum{l.count + r.count, {}};
        for (std::size_t k = 0; k < Powers; ++k)
            sum.sums[k] = r.sums[k] + l.sums[k];
        return sum;
    });
}

struct variance_aggregator : aggregator_base<variance_aggregator>
{
    static constexpr std::size_t own_first = 24;
    static constexpr std::size_t own_last = 24;
    moments<2> do_merge_results(const moments<2> & a, const moments<2> & b) const
    {
        return combine_moments(a, b);
    }
};

struct skewness_aggregator : aggregator_base<skewness_aggregator>
{
    static constexpr std::size_t own_first = 25;
    static constexpr std::size_t own_last = 25;
    moments<3> do_merge_results(const moments<3> & a, const moments<3> & b) const
    {
        return combine_moments(a, b);
    }
};

struct kurtosis_aggregator : aggregator_base<kurtosis_aggregator>
{
    static constexpr std::size_t own_first = 26;
    static constexpr std::size_t own_last = 26;
    moments<4> do_merge_results(const moments<4> & a, const moments<4> & b) const
    {
        return combine_moments(a, b);
    }
};

} // namespace yvo::aggregation
