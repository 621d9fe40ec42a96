#pragma once

// The group key of each point of a table's grouped columns, as a small
// number: points of one key get one number, in the order the keys first
// appear. A statistic that carries a value from one bucket to the next
// (the time-weighted average) carries it within a key, never across keys.

#include "query_results/expressions/table_column_result.hpp"

#include <cstddef>
#include <vector>

namespace yvo::query {

class extract_native_members_visitor;

// Empty when the statement groups `table` by no key column, or when a key
// column cannot be read with `points` points: every point is then of one key.
std::vector<std::size_t> group_key_ids(const extract_native_members_visitor & visitor,
                                       const alias<std::string> & table, std::size_t points);

} // namespace yvo::query
