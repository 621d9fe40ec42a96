#include "query/select/whole_range_groups.hpp"

#include "kernel/aggregators/aggregator.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query::detail {

namespace {

template <typename Value>
protocol::ts::aggregated_result_key<Value>
whole_range_key(const protocol::ts::aggregated_result_key<Value> & key)
{
    if constexpr (std::is_same_v<Value, std::monostate>)
        return {yvo::timespec::null()};
    else
        return {yvo::timespec::null(), key.value};
}

// The map's entries iterate by time, then by key value: the entries of one
// value come in time order, and the first of them holds the group's result.
template <typename Value, typename Combine>
void fold_entries(protocol::ts::aggregated_result_ordered<Value> & map, Combine combine)
{
    map.fold_keys([](const protocol::ts::aggregated_result_key<Value> & key) { return whole_range_key(key); },
                  combine);
}

} // namespace

void fold_into_whole_range_groups(aggregation_type type, bool grouped_by_columns,
                                  protocol::ts::aggregated_result_map & map)
{
    if (type == aggregation_type::none) {
        if (!grouped_by_columns) return;
        std::visit(
            [](auto & entries) {
                fold_entries(entries,
                             [](aggregation::partial_result &, const aggregation::partial_result &) {});
            },
            map);
        return;
    }
    // The aggregator is picked per pair by the out-of-line merge, as in the
    // merge of two replies' maps.
    const aggregation::aggregator_variant aggregator = aggregation::make_aggregator(type);
    std::visit(
        [&aggregator](auto & entries) {
            fold_entries(entries, [&aggregator](aggregation::partial_result & held,
                                                const aggregation::partial_result & next) {
                held = aggregation::merge_results(aggregator, held, next);
            });
        },
        map);
}

} // namespace yvo::query::detail
