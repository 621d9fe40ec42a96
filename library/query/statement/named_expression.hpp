#pragma once

#include "language/parse/expression.hpp"

#include <string>

namespace yvo::query {

// An expression with the name of the output column it gives. Copying one
// shares the expression's operation nodes (they are reference counted).
struct named_expression
{
    std::string name;
    query::expression expression;
};

} // namespace yvo::query
