#pragma once

// Where FILL lays out the empty buckets of a statement, told from what
// preparation settles: whether it fills at all, whether it fills the merged
// result of every table ("$multitables") or each table apart, and the time
// ranges whose buckets one fill lays out. The fill stage follows these, and
// preparation counts the same buckets before anything is sent.

#include "query/statement/prerequest.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace yvo::query {

// Buckets of a duration, without GROUP BY columns or `$timestamp`.
bool lays_out_buckets(const time::duration & group_duration, bool grouped_by_columns,
                      bool group_by_timestamp) noexcept;

// One fill of the merged result: several tables not grouped by `$table` and
// not joined ASOF, or a PIVOT.
bool fills_merged_result(std::size_t table_count, bool group_by_table, join_type join, bool pivot) noexcept;

// Whether the statement reads a column of the table: an aggregation of any
// column, `$timestamp` included, or a column of its own. A table of which it
// reads none, selected only for `$timestamp` and `$table`, is not read and
// gives no row, so FILL gives it no bucket either.
bool reads_table_columns(const table_info & table) noexcept;

// The statement's own ranges, or the span estimated for the table (for the
// merged result, the span over every table) when it names none.
time::interval_list filled_ranges(std::string_view table, std::span<const time::interval> queried,
                                  bool has_table_list, const table_extent_map & extents);

} // namespace yvo::query
