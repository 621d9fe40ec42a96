#include "kernel/aggregators/qdigest_aggregator.hpp"

namespace yvo::aggregation {

template <typename T>
qdigest<T> qdigest_aggregator::do_merge_results(const qdigest<T> & a, const qdigest<T> & b) const
{
    if (a.total == 0) return b;
    if (b.total == 0) return a;
    const bool right_receives = a.nodes.size() < b.nodes.size();
    qdigest<T> merged{right_receives ? b : a};
    merged.unconditional_merge(right_receives ? a : b);
    return merged;
}

template qdigest<std::int64_t> qdigest_aggregator::do_merge_results(const qdigest<std::int64_t> &,
                                                                    const qdigest<std::int64_t> &) const;
template qdigest<double> qdigest_aggregator::do_merge_results(const qdigest<double> &,
                                                              const qdigest<double> &) const;

} // namespace yvo::aggregation
