#pragma once

// The executor's LOOKUP case: per table of the evaluated key, the value the
// table LOOKUPs fetched for that table, or the entries named by the table's
// key column, fetched now.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/table_lookup_column.hpp"
#include "query_results/expressions/table_column_result.hpp"

namespace yvo::query {

// A failed fetch is thrown as its code.
table_column_results evaluate_lookup(error_trace & trace, const unary_operation<expression, lookup> & node,
                                     table_column_results keys, client::node_client_base & client,
                                     const client::transaction_token & token,
                                     const table_lookup_list & fetched);

} // namespace yvo::query
