#pragma once

// Two-column statistics pair the rows of their two operands position by
// position in each group's gathered values. A table of the statement that
// holds one operand and not the other would add its rows to one side only,
// and every pair after them would be off by those rows. The statistic then
// reads hidden copies of its operands, in which such a table holds the
// missing one as NULLs at the rows of the one it holds: its rows pair with
// NULL and are left out. Other items still read the columns themselves, so
// a table that lacks a column keeps its NULL aggregations of it.

#include "query_results/group_by/grouping_statement.hpp"

#include <cstdint>
#include <string>

namespace yvo::query {

void add_absent_pair_operands(grouping_statement & statement);

// "..paired{position}-{ordinal}".
std::string hidden_paired_column(std::uint64_t position, std::uint64_t ordinal);

} // namespace yvo::query
