#pragma once

// The two folds that need no aggregator: a column selected without
// aggregation keeps its group's last row, and array_accum gathers every row
// of the group in row order. NULL values are kept like any other by both.

#include "query_results/group_by/column_cursor.hpp"
#include "query_results/group_by/row_walk.hpp"

namespace yvo::query::detail {

// The slot becomes the row's data point, count 0, row after row. An array
// column has no plain point: its groups end invalid.
void aggregate_plain_rows(const column_cursor & begin, const column_cursor & end, const column_walk & walk);

// The slot becomes an array of the row values, stamped with the group's
// first row time. An array column cannot be gathered again: its groups end
// invalid. A slot that holds anything but the column's array throws
// std::bad_variant_access.
void aggregate_array_accum_rows(const column_cursor & begin, const column_cursor & end,
                                const column_walk & walk);

} // namespace yvo::query::detail
