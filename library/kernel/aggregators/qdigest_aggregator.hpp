#pragma once

// The aggregator of approximate_median and qdigest: a q-digest of the int64
// or double values (37, 38).

#include "kernel/aggregators/aggregator_base.hpp"

namespace yvo::aggregation {

struct qdigest_aggregator : aggregator_base<qdigest_aggregator>
{
    static constexpr std::size_t own_first = 37;
    static constexpr std::size_t own_last = 38;

    // A digest that counted nothing gives way whole to the other (to the
    // right one when both are empty). Otherwise the digest with more nodes
    // (the left one on a tie) is copied and the other merged into the copy,
    // which keeps the copied digest's compression.
    template <typename T> qdigest<T> do_merge_results(const qdigest<T> & a, const qdigest<T> & b) const;
};

} // namespace yvo::aggregation
