#pragma once

// The one push through which the INSERT executors write a table's rows: all
// of them or none, without deduplication, into an existing table.

#include "client/handle/node_client_base.hpp"
#include "query/statement/error_trace.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>

namespace yvo::query {

// The push's code. What it throws (api_exception) is its code, and its
// message goes to `trace`: "could not push data: ..." for a push that
// failed, the message alone for a commit that a node has not confirmed
// (the rows are decided, not refused).
yvo_error_t push_table_transactionally(client::node_client_base & client, const char * table,
                                       const yvo_exp_batch_push_table_data_t & data, error_trace & trace);

} // namespace yvo::query
