#pragma once

// What an INSERT says of a VALUES expression that computes no value (a time
// less an integer, a string times a number), row and column named: a time
// written with a zone offset (2011-01-01T00:00:00-03) reads as such an
// expression, and gets the UTC time to write instead.

#include "language/conditions/conditional_expression.hpp"
#include "query/statement/error_trace.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <string_view>

namespace yvo::query {

// Appends the message for row `row` (1-based) and returns the refusal's code.
yvo_error_t refuse_uncomputed_value(error_trace & trace, std::size_t row, std::string_view column,
                                    const conditional_expression & value);

} // namespace yvo::query
