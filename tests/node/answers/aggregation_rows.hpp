#pragma once

// The aggregation answers' use of the node's evaluator (engine/): the reply
// content of an aggregation request over the rows pushes stored, and the
// partial result of one column aggregate. Both throw `unmodelled_request`
// for what the evaluator does not model.

#include "node/answers/answer_table.hpp"
#include "node/answers/pushed_columns.hpp"
#include "node/engine/partial_aggregate.hpp"
#include "node/engine/row_condition.hpp"
#include "node/engine/row_groups.hpp"

#include "language/parse/expression.hpp"
#include "records/tables/column_info.hpp"

#include <map>
#include <string>
#include <vector>

namespace yvo::test_node {

// One partial result (variant index first) of a column's cells in `rows`,
// all of one group.
std::string column_partial_result(value_kind kind, aggregation_type type, std::string_view column,
                                  const std::vector<picked_row> & rows);

struct aggregated_function
{
    query::native_function function;
    kernel::column_info column;
};

struct row_aggregation
{
    std::string table;
    grouping groups;
    row_condition condition;
    std::vector<aggregated_function> functions;
    // The HAVING (a condition over aggregates), decided on each group of
    // the node's own rows; the constant true keeps every group.
    query::conditional_expression having{true};
    // The request's columns by name, to find the HAVING's columns where
    // they are stored.
    std::map<std::string, std::uint64_t, std::less<>> column_indexes;
};

// The reply's content: the scanned count, then per function its entries of
// the groups the HAVING keeps.
std::string aggregate_stored_rows(answer_context & context, const row_aggregation & request);

} // namespace yvo::test_node
