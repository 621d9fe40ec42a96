#pragma once

// The part of a HAVING condition that a node can decide on a partial
// aggregate, one computed from only some of the rows: a comparison survives
// when its aggregate can only grow (max, count, ...) on the side that must
// exceed the other, or only shrink (min, abs_min) on the side that must stay
// below. Sent instead of the whole condition when several tables' results
// must merge before the HAVING can be decided.

#include "language/conditions/conditional_expression.hpp"

#include <optional>

namespace yvo::query::detail {

struct partial_having_visitor
{
    // Nothing when no part of the condition can be decided on a partial
    // aggregate. Kept comparisons share their subtrees with the input.
    std::optional<conditional_expression> operator()(const conditional_expression & condition) const;

    // Whether a comparison that puts `lhs` below `rhs` survives.
    bool check_relational_op(const conditional_expression & lhs, const conditional_expression & rhs) const;
};

} // namespace yvo::query::detail
