#pragma once

// The test node's own reading of the conditions of a select request, a
// reference for what the client sends rather than a query engine: literals
// (`true` included), columns and `$timestamp`, the six comparisons, AND, OR
// and NOT, IN sets and IS NULL. Symbol columns hold their codes, which the
// client has put in place of symbol literals. Comparisons with a missing
// cell or between kinds that do not compare are unknown, and unknown is
// not a match; AND, OR and NOT follow three-valued logic.

#include "node/answers/pushed_columns.hpp"

#include "language/conditions/conditional_expression.hpp"


namespace yvo::test_node {

// False when the condition holds a node the evaluator does not read.
bool readable_condition(const query::conditional_expression & condition);

// Whether `row` satisfies `condition` (unknown is no).
bool row_matches(const query::conditional_expression & condition, const picked_row & row);

} // namespace yvo::test_node
