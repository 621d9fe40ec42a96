#pragma once

// Grouped partial results into result columns: one column per function, one
// point per group, the groups in order (bucket, then the key's bytes). For a
// plain time grouping every column is aligned on every bucket; otherwise the
// columns of each table (or of the merged result of several) are aligned on
// the groups of that table (its keys and buckets, or its row times grouped
// by `$timestamp`), an empty aggregate where a function has no value.

#include "query_results/finalize/result_columns.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/grouped_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

namespace detail {

// Buckets first (seconds, then nanoseconds, signed), then the keys' bytes,
// the length header included, as unsigned bytes; no key before any key.
bool group_less(const raw_group & left, const raw_group & right) noexcept;

} // namespace detail

// Makes or extends a column per function of `grouped` in `columns`. Returns
// 0, or the code of an api_error_exception raised on the way (logged as
// "exception caught during result extraction: {}"); points placed before it
// stay. `grouped` is only read.
yvo_error_t extract_grouped_results(grouped_raw_results && grouped, result_column_map & columns,
                                    const group_clause & group, bool group_by_timestamp);

} // namespace yvo::query
