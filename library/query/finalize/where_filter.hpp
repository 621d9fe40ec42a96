#pragma once

// The conditions a SELECT can only evaluate once its result columns exist:
// HAVING, the WHERE of an ASOF JOIN after the alignment, and the HAVING test
// of the buckets FILL lays out. The condition is evaluated by the row
// evaluator over spans of the columns' values (nothing is copied) and gives
// one bit per row.

#include "language/conditions/conditional_expression.hpp"
#include "query_results/expressions/raw_timeseries_bitmap.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <string>
#include <utility>

namespace yvo::query {

// Evaluates the condition over the columns of `table` (every table when its
// name is empty; names compared byte for byte, never digests). With a table,
// every column of the condition is first qualified with it, so that `b.x > 1`
// for table a reads a.x. Array columns are not offered. Returns (0, the
// selection); (0, no bits) when no column was offered; (the mapped code of a
// failed rewrite, no bits); (yvo_e_invalid_query, no bits) when the condition
// cannot be evaluated over the columns. The statement's condition and the
// columns are never changed.
std::pair<yvo_error_t, raw_timeseries_bitmap> make_where_filter(const conditional_expression & condition,
                                                                const result_column_map & columns,
                                                                const alias<std::string> & table);

// Keeps, in every column of `table` (all columns for an empty name), the
// rows the condition selects. A severe code of the filter is returned with
// nothing changed. A selection without bits (no column the filter could
// read, such as a table of array columns only) keeps every row. A selection
// whose length differs from a column it would apply to is an internal
// failure (yvo_e_internal_local), found before any column changes.
yvo_error_t filter_table_rows(const conditional_expression & condition, result_column_map & columns,
                              const alias<std::string> & table);

} // namespace yvo::query
