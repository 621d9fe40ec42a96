#pragma once

#include "language/parse/expression.hpp"

namespace yvo::query {

// Whether each row of the expression's value is computed from that row
// alone: no aggregation, and no window function, LEAD, LAG or
// transformation (cumsum, moving averages, ...), which read other rows of
// their partition or column. Only a statement whose every item is computed
// so can have its LIMIT cut the rows before they reach the client.
bool computed_row_by_row(const expression & e);

} // namespace yvo::query
