#pragma once

// Whether a condition over groups reads the time of what it tests, not only
// aggregations: a `$timestamp` outside any aggregation (bare or AT TIME
// ZONE) is the start of a time bucket there, a value no row holds, while an
// aggregation's value is that of the group's rows.

#include "language/conditions/conditional_expression.hpp"

namespace yvo::query {

bool reads_row_time(const conditional_expression & condition);

} // namespace yvo::query
