#pragma once

#include "kernel/aggregators/aggregator_base.hpp"

namespace yvo::aggregation {

struct tdigest_aggregator : aggregator_base<tdigest_aggregator>
{
    static constexpr std::size_t own_first = 39;
    static constexpr std::size_t own_last = 39;
    // A digest without weight gives way to the other whole (to the right one
    // when both are empty); two digests with weight merge.
    yvo::tdigest do_merge_results(const yvo::tdigest & a, const yvo::tdigest & b) const;
};

} // namespace yvo::aggregation
