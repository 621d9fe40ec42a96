#pragma once

// The window kernels of variance, skewness and kurtosis: their state, its
// merge and its finish are the moments family's (records/aggregation/moments.hpp).

#include "kernel/aggregators/aggregator_base.hpp"
#include "records/aggregation/moments.hpp"

namespace yvo::aggregation {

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
