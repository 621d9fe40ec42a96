#include "query/finalize/finalize_results.hpp"

#include "errors/result_code.hpp"
#include "language/conditions/row_time_reads.hpp"
#include "language/parse/reserved.hpp"
#include "query/finalize/asof_stage.hpp"
#include "query/finalize/client_function_mapping.hpp"
#include "query/finalize/client_group_by.hpp"
#include "query/finalize/expression_sources.hpp"
#include "query/finalize/fixed_results.hpp"
#include "query/finalize/pivot_layout.hpp"
#include "query/finalize/pivot_stage.hpp"
#include "query/finalize/raw_columns.hpp"
#include "query/finalize/where_filter.hpp"
#include "query/statement/fill_targets.hpp"
#include "query_results/fill/fill_empty_groups.hpp"

#include <algorithm>
#include <span>

namespace yvo::query {
namespace {

// PIVOT, its pivot column evaluated by the statement's executor.
yvo_error_t pivot_stage(client::node_client_base & client, const client::transaction_token & token,
                        intermediate_results & results)
{
    return apply_pivot(results, [&](const expression & e) {
        return execute_expression(results.errors, e, client, token, results, false);
    });
}

// The rows of the columns of `table` (every table for the empty alias) that
// the HAVING condition keeps; each table filters with the statement's
// condition as written.
yvo_error_t finalize_results_having(intermediate_results & results, const alias<std::string> & table)
{
    if (results.having == nullptr) return yvo_e_ok;
    return filter_table_rows(*results.having, results.native_columns, table);
}

bool ends_early(const intermediate_results & results)
{
    if (results.client_functions == nullptr || results.column_names == nullptr) return true;
    // A HAVING that keeps no group keeps none of the filled buckets either.
    if (results.having_evaluation == evaluation_type::always_false) return true;
    // A WHERE that keeps no row still leaves the one row of an aggregation
    // without GROUP BY (or each table's, grouped by $table alone), the
    // empty buckets a grouping by a duration alone lays out, and the steps
    // of an ASOF JOIN RANGE: no row is what every one of them holds.
    if ((results.prewhere_evaluation == evaluation_type::always_false ||
         results.where_evaluation == evaluation_type::always_false) &&
        !aggregates_into_one_row(results) && !aggregates_joined_rows_into_one_row(results) &&
        !aggregates_into_one_row_per_table(results) && !fills_buckets(results) &&
        !lays_out_join_steps(results))
        return true;
    if (results.pivot) return false;
    return results.client_functions->empty() || results.column_names->empty();
}

yvo_error_t fill_empty_groups(const alias<std::string> & table, intermediate_results & results)
{
    // A WHERE on $timestamp narrows the rows read, never the buckets.
    const std::span<const yvo::time::interval> queried =
        results.clause_ranges == nullptr ? std::span<const yvo::time::interval>{}
                                         : std::span<const yvo::time::interval>{*results.clause_ranges};
    static const table_extent_map no_extents;
    const yvo::time::interval_list ranges =
        filled_ranges(table.name, queried, results.tables != nullptr,
                      results.table_ranges == nullptr ? no_extents : *results.table_ranges);
    fill_request<result_column_map> request{
        .ranges = ranges,
        .duration = results.group_by.duration,
        .origin = results.group_by.start,
        .interpolation = results.interpolation,
        .having = results.having_evaluation,
        .having_reads_row_time = results.having != nullptr && reads_row_time(*results.having),
        .having_filter =
            [&results](result_column_map & columns, const alias<std::string> & filtered) {
                if (results.having == nullptr)
                    return std::pair{yvo_error_t{yvo_e_ok}, yvo::raw_timeseries_bitmap{}};
                return make_where_filter(*results.having, columns, filtered);
            },
        .columns = results.native_columns,
    };
    return fill_empty_groups(table, request);
}

// The FILL calls: once for the merged result of several tables, else once
// per table.
yvo_error_t fill_stage(intermediate_results & results)
{
    const std::size_t table_count = results.tables == nullptr ? 0 : results.tables->size();
    const join_type join = results.join == nullptr ? join_type::none : *results.join;
    if (fills_merged_result(table_count, results.group_by_table, join, results.pivot.has_value()))
        return fill_empty_groups(reserved::table::multitables, results);
    if (results.tables == nullptr) return yvo_e_ok;
    for (const auto & [key, table] : *results.tables) {
        if (!reads_table_columns(table)) continue;
        if (const yvo_error_t code = fill_empty_groups(key, results); client::is_failure(code)) return code;
    }
    return yvo_e_ok;
}

yvo_error_t having_stage(intermediate_results & results)
{
    if (is_asof_join(results.join)) return finalize_results_having(results, alias<std::string>{});
    if (results.tables != nullptr) {
        for (const auto & [key, table] : *results.tables) {
            if (const yvo_error_t code = finalize_results_having(results, key); client::is_failure(code))
                return code;
        }
    }
    return finalize_results_having(results, reserved::table::multitables);
}

// A stage that reads the columns' rows as they are reads PIVOT's laid out.
yvo_error_t lay_out_pivoted(intermediate_results & results)
{
    return pivoting::sparse_layouts{results}.lay_out_all(results.native_columns, results.sparse_pivoted);
}

} // namespace

tl::expected<client_function_columns, yvo_error_t> finalize_results(intermediate_results & results,
                                                                    client::node_client_base & client,
                                                                    const client::transaction_token & token)
{
    const bool has_columns = results.column_names != nullptr && !results.column_names->empty();
    if (!has_columns && !results.pivot) return client_function_columns{};
    if (has_fixed_result(results.statement_kind)) return fixed_result_columns(results);
    if (ends_early(results)) return client_function_columns{};

    const auto failed = [](yvo_error_t code) { return client::is_failure(code); };
    if (is_asof_join(results.join)) {
        construct_timestamped_columns(results);
        if (const yvo_error_t code = finalize_results_asof(results); failed(code))
            return tl::unexpected(code);
    }
    if (results.pivot) {
        construct_timestamped_columns(results);
        if (const yvo_error_t code = pivot_stage(client, token, results); failed(code))
            return tl::unexpected(code);
    }
    if (results.client_grouping) {
        construct_timestamped_columns(results);
        if (const yvo_error_t code = finalize_results_group_by(results, client, token); failed(code))
            return tl::unexpected(code);
    }
    if (fills_buckets(results)) {
        if (const yvo_error_t code = lay_out_pivoted(results); failed(code)) return tl::unexpected(code);
        if (const yvo_error_t code = fill_stage(results); failed(code)) return tl::unexpected(code);
    }
    if (results.having_evaluation == evaluation_type::evaluate) {
        construct_timestamped_columns(results);
        if (const yvo_error_t code = lay_out_pivoted(results); failed(code)) return tl::unexpected(code);
        if (const yvo_error_t code = having_stage(results); failed(code)) return tl::unexpected(code);
    }
    return native_to_client_functions(results, client, token);
}

} // namespace yvo::query
