#include "kernel/aggregators/tdigest_aggregator.hpp"

namespace yvo::aggregation {

namespace {

bool weightless(const yvo::tdigest & digest) noexcept
{
    return digest.centroids.empty() || digest.total() == 0;
}

} // namespace

yvo::tdigest tdigest_aggregator::do_merge_results(const yvo::tdigest & a, const yvo::tdigest & b) const
{
    if (weightless(a)) return b;
    if (weightless(b)) return a;
    return yvo::merge(a, b);
}

} // namespace yvo::aggregation
