#pragma once

// The client GROUP BY of a statement's intermediate results: the result
// columns, select list and HAVING condition go through the grouping stage
// of query_results and come back grouped (and rewritten where the stage made
// hidden columns for computed arguments).

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0, or the stage's first failure; the result columns are handed back as
// the stage left them, also when it throws.
yvo_error_t finalize_results_group_by(intermediate_results & results, client::node_client_base & client,
                                      const client::transaction_token & token);

} // namespace yvo::query
