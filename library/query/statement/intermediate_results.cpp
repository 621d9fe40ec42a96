#include "query/statement/intermediate_results.hpp"

#include "query/statement/fill_targets.hpp"

namespace yvo::query {

void intermediate_results::initialize(prerequest & request)
{
    time_ranges = &request.ranges;
    clause_ranges = &request.clause_ranges;
    group_by.duration = request.group_duration;
    group_by.start = request.range_start;
    group_by.columns = request.group_columns;
    group_by_table = request.group_by_table;
    group_by_timestamp = request.group_by_timestamp;
    aggregated = request.aggregated;
    client_grouping = request.client_grouping;
    interpolation = request.interpolation;
    prewhere_evaluation = request.prewhere_evaluation;
    where_evaluation = request.where_evaluation;
    // Member by member, reusing the list's storage.
    restrict_to = request.restrict_to;
    joined_where_evaluation = request.post_join_evaluation;
    joined_where = &request.qualified_post_join_where;
    having_evaluation = request.having_evaluation;
    having = &request.having;
    tables = &request.tables;
    sub_select_tables = &request.sub_select_tables;
    table_ranges = &request.table_extents;
    column_names = &request.names;
    client_functions = &request.client_functions;
    order_by = &request.order_by;
    order_by_positions = &request.pivot_order;
    pivot = request.pivot;
    pivot_expressions = request.pivot_expressions;
    order_by_names = &request.order_by_names;
    join = &request.join_kind;
    asof = &request.asof;
    // A map that never allocated is left alone; one that did keeps its room.
    native_columns.clear();
    sparse_pivoted.clear();
    pivoted_groupings.clear();
    row_count = 0;
    profiles = request.profile;
    symbol_literals = &request.symbol_cache;
    token = &request.token;
}

bool aggregates_into_one_row(const intermediate_results & results) noexcept
{
    if (!results.aggregated && !results.client_grouping) return false;
    if (results.group_by.has_duration() || !results.group_by.columns.empty()) return false;
    if (results.group_by_table || results.group_by_timestamp || results.pivot) return false;
    return results.join == nullptr || !is_asof_join(*results.join);
}

bool aggregates_joined_rows_into_one_row(const intermediate_results & results) noexcept
{
    if (!results.client_grouping || results.join == nullptr || !is_asof_join(*results.join)) return false;
    if (results.group_by.has_duration() || !results.group_by.columns.empty()) return false;
    return !results.group_by_table && !results.group_by_timestamp && !results.pivot;
}

bool aggregates_into_one_row_per_table(const intermediate_results & results) noexcept
{
    if (!results.aggregated && !results.client_grouping) return false;
    if (results.group_by.has_duration() || !results.group_by.columns.empty()) return false;
    if (!results.group_by_table || results.group_by_timestamp || results.pivot) return false;
    return results.join == nullptr || !is_asof_join(*results.join);
}

bool fills_buckets(const intermediate_results & results) noexcept
{
    return lays_out_buckets(results.group_by.duration, !results.group_by.columns.empty(),
                            results.group_by_timestamp);
}

bool lays_out_join_steps(const intermediate_results & results) noexcept
{
    return results.join != nullptr && *results.join == join_type::time_ranges;
}

} // namespace yvo::query
