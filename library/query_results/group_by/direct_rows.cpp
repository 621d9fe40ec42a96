#include "query_results/group_by/direct_rows.hpp"

#include "kernel/aggregators/plain_aggregators.hpp"
#include "query_results/group_by/one_row_results.hpp"
#include "query_results/group_by/slot_updates.hpp"

#include <memory>

namespace yvo::query::detail {
namespace {

template <typename Rule>
void walk_scalar_rows(const column_cursor & begin, const column_cursor & end, const column_walk & walk,
                      Rule rule)
{
    std::visit(
        [&](const auto & first) {
            using cursor_type = std::remove_cvref_t<decltype(first)>;
            using value_type = typename cursor_type::value_type;
            const auto & last = std::get<cursor_type>(end);
            if constexpr (one_row::scalar_value<value_type>)
                aggregate_rows(first, last, walk,
                               [&rule](aggregation::partial_result & slot, const yvo::timespec & t,
                                       const value_type & v) { rule(slot, t, v); });
            else
                aggregate_rows(first, last, walk, invalid_update{});
        },
        begin);
}

} // namespace

void aggregate_plain_rows(const column_cursor & begin, const column_cursor & end, const column_walk & walk)
{
    walk_scalar_rows(
        begin, end, walk,
        []<typename V>(aggregation::partial_result & slot, const yvo::timespec & t, const V & v) {
            slot = yvo::data_point<V>{t, v, 0};
        });
}

void aggregate_array_accum_rows(const column_cursor & begin, const column_cursor & end,
                                const column_walk & walk)
{
    walk_scalar_rows(
        begin, end, walk,
        []<typename V>(aggregation::partial_result & slot, const yvo::timespec & t, const V & v) {
            using array_type = yvo::data_array<V>;
            array_type row;
            row.timestamp = t;
            row.values = std::make_shared<typename array_type::values_type>(1, v);
            if (slot.index() == 0) {
                slot = std::move(row);
                return;
            }
            const auto & held = std::get<array_type>(slot.as_variant());
            slot = aggregation::array_accum_aggregator{}.do_merge_results(held, row);
        });
}

} // namespace yvo::query::detail
