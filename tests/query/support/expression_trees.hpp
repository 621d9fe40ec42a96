#pragma once

// Expression trees built by hand for the tests of the preparation and
// description passes.

#include "language/parse/expression.hpp"

#include <string>
#include <utility>

namespace yvo::query::test_support {

inline expression col(std::string name)
{
    return identifier{std::move(name)};
}

inline expression agg(aggregation_type type, expression operand)
{
    return make_unary(aggregation_op{type}, std::move(operand));
}

} // namespace yvo::query::test_support
