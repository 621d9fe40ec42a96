#pragma once

#include "language/parse/expression.hpp"
#include "language/parse/sort_order.hpp"

namespace yvo::query::ast {

// One ORDER BY item: the expression as written and its direction.
struct order_by_clause
{
    expression expr;
    sort_order order{sort_order::asc};
};

} // namespace yvo::query::ast
