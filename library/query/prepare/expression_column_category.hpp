#pragma once

// What kind of output column a select-list expression yields: nothing valid,
// one of the two special columns, a value that reads no row, an ordinary
// column, or a sub-select. The validation passes classify bottom-up and
// combine the operands of an operator with one rule.

#include "language/parse/expression.hpp"

#include <cstdint>

namespace yvo::query {

// The values are compared by order: below `constant` lie the categories of
// no row value (none) and of the special columns.
enum class expression_column_category : std::uint32_t
{
    none = 0,
    timestamp = 1,
    table = 2,
    constant = 3,
    column = 4,
    sub_select = 5,
};

// The category of an operation whose operands have `a` (left) and `b`
// (right): a constant never changes what it is combined with, the special
// columns give way to the other operand (the right one wins between two of
// them), and a column and a sub-select together make a column.
constexpr expression_column_category fold_expression_column_category(expression_column_category a,
                                                                     expression_column_category b) noexcept
{
    using enum expression_column_category;
    if (a == b) return a;
    if (a == constant) return b;
    if (b == constant) return a;
    if (a < constant) return b;
    if (b < constant) return a;
    return column;
}

// The category of any value expression, without looking at tables: the
// literals and the version columns are constants, `$timestamp` and `$table`
// (unqualified) are themselves, other columns are columns, a sub-select is
// not entered, and every operation folds its operands.
expression_column_category column_category(const expression & node);

} // namespace yvo::query
