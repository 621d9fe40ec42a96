#pragma once

// Gives the bare columns of a condition their tables: for one table, the part
// of the condition that concerns it, its bare columns qualified with the
// table's alias; for all tables of a statement, their parts joined by AND.
// Both read their inputs only: they build new nodes and share the rest, and
// report nothing (a bare column no table has drops out of every part; the
// callers compare the columns of the parts with those of the condition).

#include "language/conditions/conditional_expression.hpp"
#include "query/statement/table_info.hpp"

#include <optional>

namespace yvo::query {

// Whether no identifier of the condition is bare.
bool is_fully_qualified(const conditional_expression & condition);

// The table's part of the condition; nothing when nothing of it concerns the
// table. A bare `$rowid` or `$timestamp` belongs to every table.
std::optional<conditional_expression> qualify_condition_for_table(const yvo::alias<> & table,
                                                                  const ast::table_info & columns,
                                                                  const conditional_expression & condition);

// The parts of every table, in the map's order, joined by AND; TRUE when no
// table has a part. A fully qualified condition, or one over no table, comes
// back as it is.
conditional_expression qualify_condition(const table_map & tables, const conditional_expression & condition);

} // namespace yvo::query
