#pragma once

// The executor's cases for the window functions and for LEAD and LAG: the
// argument (and default) evaluated by the executor, each table's PARTITION
// BY columns resolved as that table's plain columns, then the window entry.

#include "language/parse/expression.hpp"
#include "query_results/expressions/execute_expression.hpp"

namespace yvo::query {

table_column_results evaluate_window_node(const extract_native_members_visitor & visitor,
                                          const unary_operation<expression, window_op> & node);

// An incompatible default leaves its message in the context's messages and
// throws yvo_e_incompatible_type.
table_column_results evaluate_shift_node(const extract_native_members_visitor & visitor,
                                         const binary_operation<expression, lead_op> & node);
table_column_results evaluate_shift_node(const extract_native_members_visitor & visitor,
                                         const binary_operation<expression, lag_op> & node);

} // namespace yvo::query
