#pragma once

// What the client GROUP BY reads and rewrites of a statement's intermediate
// results, and the services of other stages that it calls. The statement
// runner fills the record from its own results and binds the services to its
// client, transaction and error trace.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/expression.hpp"
#include "query_results/columns/timeline_layout.hpp"
#include "query_results/expressions/table_column_result.hpp"
#include "query_results/finalize/evaluation_type.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/grouped_results.hpp"
#include "query_results/group_by/pivoted_grouping.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

// One select-list item: its expression and the position its values take.
struct select_item
{
    expression value;
    std::uint64_t position = 0;
};

struct grouping_statement
{
    std::vector<select_item> select_list;
    // Ordered by alias name.
    std::vector<alias<std::string>> tables;
    result_column_map result_columns;
    // The result columns that stand for their layout on a timeline (PIVOT's,
    // timeline_layout.hpp): each pass reads what the layout would hold.
    sparse_columns sparse;
    group_clause group_by;
    // PIVOT grouped by key columns: every pivot value grouped on its own.
    std::vector<pivoted_value_grouping> pivoted_values;
    // GROUP BY $table: each table keeps its own groups.
    bool group_by_table = false;
    // GROUP BY $timestamp, handed on to the extraction.
    bool group_by_timestamp = false;
    // An ASOF JOIN: the tables are one result, known by the empty alias.
    bool asof_join = false;
    // An aggregation without GROUP BY: its one group stands also over no row.
    bool one_row = false;
    // Grouped by $table alone: each table's one group stands also over no
    // row of the table.
    bool one_row_per_table = false;
    evaluation_type having = evaluation_type::unclassified;
    conditional_expression having_condition;
};

struct grouping_services
{
    // Evaluates an expression over the statement's result columns.
    std::function<expression_outcome(const expression &)> execute_expression;
    // Turns the grouped results into the grouped result columns of the map,
    // each function's values at its groups' bucket starts.
    std::function<yvo_error_t(grouped_raw_results &&, result_column_map &, const group_clause &,
                              bool group_by_timestamp)>
        extract_grouped_results;
};

} // namespace yvo::query
