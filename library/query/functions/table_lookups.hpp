#pragma once

// The table LOOKUPs of a statement, fetched after execution and before
// finalization.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/runner/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Fetches the columns of every table LOOKUP of the statement. No statement
// holds one until LOOKUP functions are built: success, nothing sent.
yvo_error_t apply_table_lookups(intermediate_results & results, client::node_client_base & client,
                                const client::transaction_token & token);

} // namespace yvo::query
