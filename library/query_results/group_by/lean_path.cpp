#include "query_results/group_by/lean_path.hpp"

#include "query_results/group_by/general_path.hpp"
#include "query_results/group_by/group_columns.hpp"

#include <algorithm>

namespace yvo::query::detail {
namespace {

template <typename X, typename V>
void aggregate_rows_lean(const X & aggregator, column_cursor_of<V> begin, column_cursor_of<V> end,
                         const column_walk & walk)
{
    if (begin == end) return;
    using result_type = one_row::row_result_t<X, V>;
    accumulator_table<result_type> accumulators;
    // A tenth of the rows, but no more room than the group table starts with:
    // a table far larger than its groups spreads them over more cache lines
    // than the rows can pay back.
    accumulators.reserve(std::min(static_cast<std::size_t>(end.time - begin.time) / 10, reserved_groups));
    group_finder finder{accumulators, walk.arena, walk.clause, walk.keys, [](lean_accumulator<result_type> &) {}};
    for (; begin != end; ++begin) {
        const yvo::timespec & t = begin.timestamp();
        const auto at = finder.find(t);
        const V & v = *begin;
        if (one_row::is_null_value(v)) continue;
        lean_accumulator<result_type> & accumulator = at->second;
        accumulator.no_value = false;
        one_row::fold_into(aggregator, accumulator.value, one_row::row_result(aggregator, t, v));
    }
    merge_specialized_aggregations(aggregator, walk.groups, walk.column, walk.width, accumulators);
}

template <typename V>
void lean_column(const aggregation::aggregator_variant & aggregator, const column_cursor_of<V> & begin,
                 const column_cursor & end, const column_walk & walk)
{
    const auto & last = std::get<column_cursor_of<V>>(end);
    std::visit(
        [&](const auto & chosen) {
            using aggregator_type = std::remove_cvref_t<decltype(chosen)>;
            if constexpr (one_row::folds<aggregator_type, V>)
                aggregate_rows_lean(chosen, begin, last, walk);
            else
                aggregate_general(aggregator, begin, end, walk);
        },
        aggregator);
}

} // namespace

void aggregate_lean(const aggregation::aggregator_variant & aggregator, const column_cursor & begin,
                    const column_cursor & end, const column_walk & walk)
{
    if (const auto * ints = std::get_if<column_cursor_of<std::int64_t>>(&begin))
        lean_column(aggregator, *ints, end, walk);
    else if (const auto * doubles = std::get_if<column_cursor_of<double>>(&begin))
        lean_column(aggregator, *doubles, end, walk);
    else
        aggregate_general(aggregator, begin, end, walk);
}

} // namespace yvo::query::detail
