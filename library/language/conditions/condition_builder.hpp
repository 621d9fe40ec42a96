#pragma once

#include "language/conditions/conditional_expression.hpp"

#include <optional>

namespace yvo::query {

// The condition of a value expression when every node has a condition
// counterpart (literals, columns, casts, aggregations, negation, AT TIME
// ZONE, comparisons, arithmetic, ||); nothing otherwise. New nodes, empty
// dependency lists; the input is not touched.
std::optional<conditional_expression> to_conditional_expression(const expression & e);

// A copy of `condition` with every sub-tree equal to `what` replaced by a
// copy of `with`; a replacement is not searched again.
conditional_expression search_and_replace(const conditional_expression & condition,
                                          const conditional_expression & what,
                                          const conditional_expression & with);

} // namespace yvo::query
