#pragma once

// The expression executor bound to one statement: its tables, result
// columns and raw rows from the intermediate results, and the version
// columns from the client handle.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "language/parse/expression.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/expressions/expression_context.hpp"
#include "query_results/expressions/table_column_result.hpp"

namespace yvo::query {

// Whether a join is given and is one of the ASOF joins.
bool is_asof_join(const join_type * join) noexcept;

// Points into `results` and `client`, which must outlive it; built again
// after a stage changes the statement's tables.
expression_context make_expression_context(const intermediate_results & results,
                                           client::node_client_base & client);

// The same, with LOOKUPs: fetched over the statement's transaction, their
// messages in `errors`.
expression_context make_expression_context(error_trace & errors, const intermediate_results & results,
                                           client::node_client_base & client,
                                           const client::transaction_token & token);

// One expression over the statement's results (see the executor's entry).
// The error trace is the statement's: only LOOKUPs record messages in it.
expression_outcome execute_expression(error_trace & errors, const expression & e,
                                      client::node_client_base & client,
                                      const client::transaction_token & token,
                                      const intermediate_results & results, bool reduce_tables);

} // namespace yvo::query
