#pragma once

// The key of the current row: the values of its key columns encoded into the
// grouping's arena.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/tables/memory_arena.hpp"

namespace yvo::query {

// Reads every key cursor's row, advances each by one row and encodes the
// values in cursor order. The empty tuple, with no cursor moved, when the
// clause names no key column for any table; a clause with key columns of
// which none was found gives the 5-byte tuple of no values. A key that the
// format cannot hold (an array value, more than 255 columns, more than
// UINT32_MAX bytes) refuses the statement with yvo_e_invalid_query.
aggregation::values_tuple make_group(memory_arena & arena, const group_clause & clause, column_iterators & keys);

} // namespace yvo::query
