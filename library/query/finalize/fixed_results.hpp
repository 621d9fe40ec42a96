#pragma once

// The output columns of the statements whose result is a fixed table that
// their executor fills (the SHOW statements, GET TAGS, and the maintenance
// statements that report per table): every output item names a plain
// column, found among the native columns under the same identity. The item
// `$table` gives each row the name of the table it comes from; an
// unqualified item (GET TAGS: one column per entry) belongs to
// "$multitables".

#include "query/statement/client_function_column.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/statement_kind.hpp"

namespace yvo::query {

// Whether a statement of this kind finalizes by fixed_result_columns.
bool has_fixed_result(statement_kind kind) noexcept;

// Per table name, its output items with their columns. An item whose column
// the executor did not make gets none (its cells are null); a table with no
// column at all gives no rows.
client_function_columns fixed_result_columns(const intermediate_results & results);

} // namespace yvo::query
