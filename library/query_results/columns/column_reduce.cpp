#include "query_results/columns/column_aggregation.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/columns/column_building.hpp"

#include <variant>

namespace yvo::query {

namespace {

bool reduce_is_empty(const aggregation::partial_result & result) noexcept
{
    return std::holds_alternative<aggregation::empty_result>(result.as_variant());
}

} // namespace

std::shared_ptr<timestamped_column> apply_reduce(const std::shared_ptr<timestamped_column> & left,
                                                 const std::shared_ptr<timestamped_column> & right)
{
    const auto l = column_or_empty(left);
    const auto r = column_or_empty(right);
    auto output = std::make_shared<timestamped_column>(l->value_type, l->aggregation);
    const auto aggregator = aggregation::make_aggregator(l->aggregation);
    const std::size_t left_hint = l->partial_results.size();
    const std::size_t right_hint = r->partial_results.size();
    const auto write = [&](const aggregation::partial_result & result, const yvo::timespec & ts,
                           std::size_t hint) {
        output->emplace_aggregation(result, ts, hint, timestamped_column::emplace_style::append);
    };

    // A merge-join of the two ordered multimaps; entries that share a
    // timestamp pair up one by one, in order.
    auto li = l->partial_results.begin();
    auto ri = r->partial_results.begin();
    const auto left_end = l->partial_results.end();
    const auto right_end = r->partial_results.end();
    while (li != left_end && ri != right_end) {
        if (li->first < ri->first) {
            write(li->second, li->first, left_hint);
            ++li;
        } else if (ri->first < li->first) {
            write(ri->second, ri->first, right_hint);
            ++ri;
        } else {
            if (reduce_is_empty(li->second))
                write(ri->second, ri->first, right_hint);
            else if (reduce_is_empty(ri->second))
                write(li->second, li->first, left_hint);
            else
                write(aggregation::merge_results(aggregator, li->second, ri->second), li->first, left_hint);
            ++li;
            ++ri;
        }
    }
    // What is left over of either column: its empty results stand for
    // nothing and are dropped.
    for (; li != left_end; ++li) {
        if (!reduce_is_empty(li->second)) write(li->second, li->first, left_hint);
    }
    for (; ri != right_end; ++ri) {
        if (!reduce_is_empty(ri->second)) write(ri->second, ri->first, right_hint);
    }
    output->stable_sort();
    return output;
}

} // namespace yvo::query
