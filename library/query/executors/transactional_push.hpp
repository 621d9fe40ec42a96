#pragma once

// The one push through which the INSERT executors write a table's rows: all
// of them or none, without deduplication, into an existing table.

#include "client/handle/node_client_base.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>

namespace yvo::query {

// The push's code; what the push throws (api_exception) passes through.
yvo_error_t push_table_transactionally(client::node_client_base & client, const char * table,
                                       const yvo_exp_batch_push_table_data_t & data);

} // namespace yvo::query
