#pragma once

#include "language/conditions/conditional_expression.hpp"

#include <string>
#include <string_view>
#include <tuple>

namespace yvo::query {

// A table reader's row filter, "WHERE condition"; whatever follows the
// condition is ignored. Returns the success flag, the condition (the boolean
// true on failure) and the last recorded expectation text, or "the regular
// expression is invalid" when a pattern does not compile. Never throws a
// std::exception.
std::tuple<bool, conditional_expression, std::string> parse_where(std::string_view text);

} // namespace yvo::query
