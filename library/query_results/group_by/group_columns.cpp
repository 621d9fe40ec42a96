#include "query_results/group_by/group_columns.hpp"

#include "query_results/group_by/direct_rows.hpp"
#include "query_results/group_by/general_path.hpp"
#include "query_results/group_by/lean_path.hpp"

namespace yvo::query::detail {

group_table group_columns(const column_iterators & values, const column_iterators & keys, const group_clause & clause,
                          memory_arena & arena)
{
    group_table groups;
    if (values.empty()) return groups;
    groups.reserve(reserved_groups);
    const std::size_t width = values.size();
    for (std::size_t i = 0; i < width; ++i) {
        column_iterators pass_keys = keys;
        const column_walk walk{arena, groups, i, width, clause, pass_keys};
        const column_cursor & begin = values.begins[i];
        const column_cursor & end = values.ends[i];
        const aggregation_type type = values.aggregations[i];
        if (type == aggregation_type::none)
            aggregate_plain_rows(begin, end, walk);
        else if (type == aggregation_type::array_accum)
            aggregate_array_accum_rows(begin, end, walk);
        else if (begin.index() <= 1)
            aggregate_lean(aggregation::make_aggregator(type), begin, end, walk);
        else
            aggregate_general(aggregation::make_aggregator(type), begin, end, walk);
    }
    return groups;
}

} // namespace yvo::query::detail
