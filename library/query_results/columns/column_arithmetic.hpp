#pragma once

// Arithmetic over whole result columns, point by point through the column
// operation frame. Every operator takes shared operands (a missing one is an
// empty column of kind none), returns a new column with no aggregation and
// raises api_error_exception(yvo_e_incompatible_type) for refused kinds
// before any point is computed. Zero divisors, nulls and overflow give
// values (null, wrapped integers, IEEE results), never errors.

#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace yvo::query {

using column_ptr = std::shared_ptr<timestamped_column>;

column_ptr operator+(const column_ptr & left, const column_ptr & right);
column_ptr operator-(const column_ptr & left, const column_ptr & right);
column_ptr operator&(const column_ptr & left, const column_ptr & right);
column_ptr operator-(const column_ptr & operand);

column_ptr operator*(const column_ptr & left, const column_ptr & right);
column_ptr operator/(const column_ptr & left, const column_ptr & right);
// Truncated remainder for two integers, IEEE remainder once a double takes
// part (7 % 4 is 3, 7.0 % 4.0 is -1.0).
column_ptr operator%(const column_ptr & left, const column_ptr & right);

} // namespace yvo::query
