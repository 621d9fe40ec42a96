#include "query/select/whole_range_groups.hpp"

#include "kernel/aggregators/aggregator.hpp"

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::query::detail {

namespace {

template <typename Value>
protocol::ts::aggregated_result_key<Value> whole_range_key(const protocol::ts::aggregated_result_key<Value> & key)
{
    if constexpr (std::is_same_v<Value, std::monostate>)
        return {yvo::timespec::null()};
    else
        return {yvo::timespec::null(), key.value};
}

// The map's entries iterate by time, then by key value: the entries of one
// value come in time order, whatever values lie between them. Within one
// shard the values ascend, so the place after the previous entry is the
// right hint for the next one, whether it is there already (a group an
// earlier shard began) or goes in just before.
template <typename Value, typename Merge>
void fold_entries(protocol::ts::aggregated_result_ordered<Value> & map, Merge merge)
{
    protocol::ts::aggregated_result_ordered<Value> folded;
    auto hint = folded.end();
    for (auto & [key, value] : map) {
        const std::size_t groups = folded.size();
        // The value is moved only when its group is new.
        const auto at = folded.try_emplace(hint, whole_range_key(key), std::move(value));
        if (folded.size() == groups) at->second = merge(at->second, value);
        hint = std::next(at);
    }
    map = std::move(folded);
}

} // namespace

void fold_into_whole_range_groups(aggregation_type type, bool grouped_by_columns,
                                  protocol::ts::aggregated_result_map & map)
{
    if (type == aggregation_type::none) {
        if (!grouped_by_columns) return;
        std::visit(
            [](auto & entries) {
                fold_entries(entries, [](const aggregation::partial_result & first, const aggregation::partial_result &) {
                    return first;
                });
            },
            map);
        return;
    }
    std::visit(
        [](auto & entries, const auto & aggregator) {
            fold_entries(entries, [&aggregator](const aggregation::partial_result & held,
                                                const aggregation::partial_result & next) {
                return aggregator.merge_results(held, next);
            });
        },
        map, aggregation::make_aggregator(type));
}

} // namespace yvo::query::detail
