#pragma once

// The grouping of one table: every value column folded, one pass each, into
// the table's groups by the path its aggregation and storage kind choose.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/raw_group.hpp"
#include "records/tables/memory_arena.hpp"

namespace yvo::query::detail {

// Room made before the first row, so that most groupings never rehash.
inline constexpr std::size_t reserved_groups = 107'519;

// Slot i of every group is value column i's partial result. Each pass reads
// the keys from a fresh copy of `keys`, standing on the first row. Group keys
// stay in `arena`, which must outlive the table. No value column gives no
// group. Throws what the walks throw: std::runtime_error for a duration with
// both date and time parts, api_exception for a key the format cannot hold.
group_table group_columns(const column_iterators & values, const column_iterators & keys,
                          const group_clause & clause, memory_arena & arena);
// The same into `groups`, emptied first, its room kept: groupings one after
// another (each value of a PIVOT) reserve once.
void group_columns_into(const column_iterators & values, const column_iterators & keys,
                        const group_clause & clause, memory_arena & arena, group_table & groups);

} // namespace yvo::query::detail
