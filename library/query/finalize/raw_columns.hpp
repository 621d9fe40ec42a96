#pragma once

// Result columns from the raw rows the nodes returned for a SELECT: one
// column per column reference of a table, points in chunk order, then row
// order (nothing sorts them).

#include "language/parse/identifier.hpp"
#include "query/runner/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/expressions/expression_context.hpp"

#include <memory>
#include <optional>

namespace yvo::query {

// The column of `id` in its qualifier's table, built from the table's raw
// rows; empty when the table has no raw rows or no such column (the JSON path
// is not applied here). A chunk that carries no data for the column, data of
// another kind or fewer values than rows gives its rows the column's NULL
// (one shared empty buffer per chunk for blobs, strings and row identifiers).
std::shared_ptr<timestamped_column> construct_timestamped_column(const intermediate_results & results,
                                                                 const identifier & id);

// The timestamp axis of a table: its raw rows' times (present, maybe empty,
// when it has raw rows), else the merged times of its result columns;
// absent when it has neither.
std::optional<expression_context::timestamps> table_timestamps(const intermediate_results & results,
                                                               const alias<std::string> & table);

// Builds the plain column of every function the tables request that has no
// result column yet, then drops the raw rows: later calls build nothing and
// leave what stages made since untouched.
void construct_timestamped_columns(intermediate_results & results);

} // namespace yvo::query
