#pragma once

// The column type an aggregation yields from the type of its argument, known
// before any value is read: what a described result announces per column.

#include "records/aggregation/aggregation_type.hpp"
#include "records/tables/column_type.hpp"

namespace yvo::aggregation {

// A derived type that says "some value, type not known": the null literal's.
inline constexpr auto unknown_column_type = static_cast<kernel::column_type>(6);
// An aggregation that yields no typed value (array accumulation, unnamed
// numbers).
inline constexpr auto uninitialized_column_type = static_cast<kernel::column_type>(255);

// Total over every aggregation number: the argument's own type for the
// order and sum families, double for the moments and regressions, int64 for
// the counts, timestamp for the time-of-extremum ones, uninitialized for
// the rest.
kernel::column_type aggregation_result_type(aggregation_type type, kernel::column_type argument) noexcept;

} // namespace yvo::aggregation
