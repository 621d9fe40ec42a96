#pragma once

// The ASOF stage of a SELECT's finalization: the LOOKBACK points the nodes
// returned join their raw columns, the join's timelines are settled (rebuilt
// from the columns when the nodes filtered rows), every column is aligned on
// them, and a WHERE held back until after the join filters the rows of every
// column with one selection.

#include "query/statement/intermediate_results.hpp"
#include "query_results/asof/asof_timestamps.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0 or a severe code. A LOOKBACK point that is not the data point of its
// column's kind is an internal failure (yvo_e_internal_local), found before
// any point is inserted.
yvo_error_t finalize_results_asof(intermediate_results & results);

namespace detail {

// The sorted timestamps of the non-null rows of the table's columns (any
// aggregation), merged column by column: a time k times in one and m times
// in another is there max(k, m) times.
asof_timeline merge_columns_timestamps(const intermediate_results & results,
                                       const alias<std::string> & table);

// Inserts every look-back point into the raw column of its table, column and
// JSON path, after the rows of equal time.
yvo_error_t insert_lookback_points(intermediate_results & results);

} // namespace detail

} // namespace yvo::query
