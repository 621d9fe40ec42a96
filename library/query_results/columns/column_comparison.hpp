#pragma once

// The comparison operators over whole result columns. Each takes the left
// and the right operand (a missing one stands for an empty column of kind
// none) and returns a new int64 column of 1, 0 and null points. A pair of
// kinds or storages that does not compare raises
// api_error_exception(yvo_e_incompatible_type) before anything is built.

#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace yvo::query {

using column_ptr = std::shared_ptr<timestamped_column>;

column_ptr op_equal(const column_ptr & left, const column_ptr & right);
column_ptr op_not_equal(const column_ptr & left, const column_ptr & right);
column_ptr op_less(const column_ptr & left, const column_ptr & right);
column_ptr op_greater(const column_ptr & left, const column_ptr & right);
column_ptr op_less_equal(const column_ptr & left, const column_ptr & right);
column_ptr op_greater_equal(const column_ptr & left, const column_ptr & right);

// "has_null" (negate false) and "has_no_null" (negate true) over the count
// of a value and the count of rows: 1 where the counts differ (are equal).
column_ptr op_has_null(const column_ptr & lhs, const column_ptr & rhs, bool negate);
// "has_value" and "has_no_value" over a count: 1 where it is above 0 (is not).
column_ptr op_has_value(const column_ptr & column, bool negate);

} // namespace yvo::query
