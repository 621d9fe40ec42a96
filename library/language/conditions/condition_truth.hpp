#pragma once

// A condition as a value expression, for the IF of an expression: result
// columns have no AND, OR, NOT or IS NULL of their own, so the condition is
// written with comparisons and nested IFs instead. The value holds (is
// neither zero nor NULL, what an IF asks of its condition) exactly where the
// condition is TRUE under the three-valued logic of WHERE: NOT is moved down
// to the tests (De Morgan), where a negated comparison becomes the opposite
// comparison, so that a NULL operand leaves both a test and its negation
// unknown, and unknown takes the ELSE branch.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/expression.hpp"

#include <optional>

namespace yvo::query {

// Nothing for a condition with a node that result columns cannot compute
// (LIKE and the regular-expression matches, FIND, a set outside IN) or with
// AND, OR, NOT or IS NULL used as a value (an operand of a comparison or of
// arithmetic). New nodes; the input is not touched.
std::optional<expression> condition_truth_expression(const conditional_expression & condition);

} // namespace yvo::query
