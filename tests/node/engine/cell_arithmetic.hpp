#pragma once

// Arithmetic a condition may hold (`x + 1 > 5`): int64 with int64 stays an
// int64 and wraps; with a double it is done in double; a time stamp plus or
// minus a time stamp moves the left one by the right one's span from the
// epoch. NULL in, NULL out; a division or remainder by an int64 zero is NULL,
// and so is a result that lands on a NULL value (INT64_MIN, NaN). Other kinds
// give NULL (the client refuses a product, quotient, remainder or bitwise and
// of time stamps before it sends one).

#include "node/engine/cell_value.hpp"

namespace yvo::test_node {

enum class arithmetic : std::uint8_t
{
    plus,
    minus,
    times,
    divide,
    modulus,
    bitwise_and,
};

cell_value apply_arithmetic(arithmetic operation, const cell_value & left, const cell_value & right);
cell_value negate_cell(const cell_value & value);

} // namespace yvo::test_node
