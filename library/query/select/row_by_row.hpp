#pragma once

#include "language/parse/expression.hpp"

namespace yvo::query {

// Whether some row of the expression's value reads other rows of the
// result: a window function, LEAD, LAG or a transformation (cumsum, moving
// averages, ...) reads the other rows of its partition or column, and over
// aggregations the other groups.
bool reads_other_rows(const expression & e);

// Whether each row of the expression's value is computed from that row
// alone: no aggregation, and nothing that reads other rows. Only a
// statement whose every item is computed so can have its LIMIT cut the rows
// before they reach the client.
bool computed_row_by_row(const expression & e);

} // namespace yvo::query
