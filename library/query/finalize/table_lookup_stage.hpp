#pragma once

// The runner's table LOOKUP stage: the LOOKUPs of functions/table_lookups.hpp
// with their keys evaluated as the statement's executor evaluates every
// expression over its intermediate results. It sits with finalization because
// that evaluator is finalization's.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The runner's stage: the keys evaluated by the statement's executor.
yvo_error_t apply_table_lookups(intermediate_results & results, client::node_client_base & client,
                                const client::transaction_token & token);

} // namespace yvo::query
