#pragma once

// A LOOKUP over one key column: every distinct key text names an entry,
// every entry is read once in one grouped run over the statement's ring,
// and the values come back as a column of the type the LOOKUP asks for, one
// row per key row.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "language/parse/expression.hpp"
#include "query/statement/error_trace.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <yvo/error.h>

#include <memory>
#include <utility>

namespace yvo::query {

// A key column without rows gives an empty string column and sends nothing.
// A key column without any key text fails with yvo_e_invalid_argument, a
// ring snapshot that cannot route with yvo_e_unstable_cluster; entries that
// are missing or fail give null rows.
std::pair<yvo_error_t, std::shared_ptr<timestamped_column>>
apply_lookup(error_trace & trace, const lookup & node, client::node_client_base & handle,
             const client::transaction_token & token, const timestamped_column & key);

} // namespace yvo::query
