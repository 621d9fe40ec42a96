#pragma once

// The sub-select items of a select list, such as
// "(SELECT max(x) FROM u IN RANGE(begin, end))": for every output key with
// rows, one column aggregation of the other table with one range per row,
// computed by the nodes, appended as that key's column of the item.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/client_function_column.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0, or the code that ends the mapping: yvo_e_internal_local for a table or
// column the statement does not know, yvo_e_invalid_query for an item that
// holds a sub-select inside another expression and for a range column that
// is absent or holds no timestamps, and any remote failure with severity.
// A remote failure without severity leaves that key without the column.
yvo_error_t append_sub_select_columns(intermediate_results & results, client::node_client_base & client,
                                      const client::transaction_token & token,
                                      client_function_columns & output);

} // namespace yvo::query
