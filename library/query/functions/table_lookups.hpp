#pragma once

// The table LOOKUPs of a statement: LOOKUPs whose key reads no column but
// `$table`, so that each table has one key. They are fetched after execution
// and before finalization, in one batch per LOOKUP for every table, and kept
// in the intermediate results for the executor.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/expression_evaluator.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>
#include <yvo/query_result.h>

#include <optional>
#include <string_view>

namespace yvo::query {

// Whether every identifier of the expression is `$table` (an expression
// without any is).
bool is_table_function(const expression & e);

// Fetches every table LOOKUP of the select list, keys evaluated by
// `evaluate`; the first failure ends the walk and is returned.
yvo_error_t apply_table_lookups(intermediate_results & results, client::node_client_base & client,
                                const client::transaction_token & token,
                                const expression_evaluator & evaluate);

// The fetched value of the table LOOKUP of this key and type for `table`:
// nothing when no such LOOKUP was fetched, a none point for a table it has
// no row for or a null value. The point views bytes the list holds.
std::optional<yvo_point_result_t> evaluate_table_lookup(const expression & key, kernel::column_type type,
                                                        std::string_view table,
                                                        const table_lookup_list & lookups);

} // namespace yvo::query
