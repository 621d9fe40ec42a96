#pragma once

// The key of the current row: the values of its key columns encoded into the
// grouping's arena.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/tables/memory_arena.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::query {

// Reads every key cursor's row, advances each by one row and encodes the
// values in cursor order. The empty tuple, with no cursor moved, when the
// clause names no key column for any table; a clause with key columns of
// which none was found gives the 5-byte tuple of no values. A key that the
// format cannot hold (an array value, more than 255 columns, more than
// UINT32_MAX bytes) refuses the statement with yvo_e_invalid_query.
aggregation::values_tuple make_group(memory_arena & arena, const group_clause & clause,
                                     column_iterators & keys);

// The most key columns whose values make_fixed_group writes, and the room
// their tuple takes: the header and, for each, a tag and at most 16 bytes.
inline constexpr std::size_t most_fixed_keys = 16;
inline constexpr std::size_t fixed_group_bytes =
    aggregation::values_tuple::header_size + most_fixed_keys * 17;

// Whether the clause names key columns and every key cursor, of at most
// most_fixed_keys, reads int64, double or timestamp values: values of a
// fixed width that need no arena to be compared.
bool has_fixed_width_keys(const group_clause & clause, const column_iterators & keys) noexcept;

// make_group for keys that has_fixed_width_keys accepts: the same bytes,
// written into `bytes` (fixed_group_bytes long) instead of an arena, so the
// tuple hashes and compares as make_group's does; it lives as long as the
// bytes. Advances every key cursor by one row.
aggregation::values_tuple make_fixed_group(std::uint8_t * bytes, column_iterators & keys) noexcept;

} // namespace yvo::query
