#include "query/finalize/pivot_stage.hpp"

#include "query/finalize/pivot_output.hpp"
#include "query/finalize/pivot_removal.hpp"

namespace yvo::query {

namespace {

using namespace pivoting;

template <typename Kind>
yvo_error_t pivot_by(intermediate_results & results, const std::vector<table_column_result> & pivots,
                     std::size_t cell_limit)
{
    expr_pivoter<Kind> pivoter{results};
    pivot_collection<Kind> collection;
    for (const auto & pivot : pivots) {
        if (!pivot.column || pivot.column->value_type == yvo_query_result_none) continue;
        const auto & storage = std::get<typename expr_pivoter<Kind>::storage_type>(pivot.column->storage);
        // A table that cannot be pivoted is left out; its message is written.
        static_cast<void>(pivoter.add_pivoted_columns(storage, pivot.table, collection));
    }
    auto ordered = pivoter.sort_pivoted_columns(std::move(collection));
    remove_pivoted_tables(results);
    return store_pivoted_columns<Kind>(results, std::move(ordered), cell_limit);
}

} // namespace

yvo_error_t apply_pivot(intermediate_results & results, const expression_evaluator & evaluate,
                        std::size_t cell_limit)
{
    expression_outcome outcome = evaluate(results.pivot->expression);
    if (const auto * code = std::get_if<yvo_error_t>(&outcome)) return *code;
    auto & pivots = std::get<std::vector<table_column_result>>(outcome);

    // Joined AS OF, the tables share one timeline: the first table's pivot
    // values stand for every table.
    if (is_asof_join(results.join) && !pivots.empty()) {
        const table_column_result first = pivots.front();
        for (const auto & [table, info] : *results.tables)
            if (table.name != first.table.name) pivots.push_back({table, first.column});
    }

    const auto kind =
        pivots.empty() || !pivots.front().column ? yvo_query_result_none : pivots.front().column->value_type;
    switch (kind) {
    case yvo_query_result_double:
        return pivot_by<double_kind>(results, pivots, cell_limit);
    case yvo_query_result_timestamp:
        return pivot_by<timestamp_kind>(results, pivots, cell_limit);
    case yvo_query_result_int64:
    case yvo_query_result_count:
        return pivot_by<int64_kind>(results, pivots, cell_limit);
    case yvo_query_result_blob:
    case yvo_query_result_string:
        return pivot_by<bytes_kind>(results, pivots, cell_limit);
    case yvo_query_result_none: {
        // Nothing to pivot on: no value forms a column, and the items that
        // read the tables still go.
        expr_pivoter<int64_kind> pivoter{results};
        remove_pivoted_tables(results);
        return store_pivoted_columns<int64_kind>(results, {}, cell_limit);
    }
    default:
        results.errors.append_error("Unsupported PIVOT column type.");
        return yvo_e_invalid_query;
    }
}

} // namespace yvo::query
