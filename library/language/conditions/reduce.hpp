#pragma once

#include "language/conditions/conditional_expression.hpp"

namespace yvo::query {

// Folds the constant parts of a condition in one bottom-up pass, in place:
// constant operators become constants, AND and OR drop operands that decide
// nothing. A test of $table stays: each table's rows answer it with their
// own name, so no answer holds for the whole statement. Nodes shared
// with other conditions are rewritten too: hand over a private tree. A cast
// of a constant timestamp to an unknown unit throws yvo_e_incompatible_type
// as a bare yvo_error_t.
void reduce_inplace(conditional_expression & expression);
conditional_expression reduce(conditional_expression expression);

} // namespace yvo::query
