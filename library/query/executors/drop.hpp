#pragma once

// DROP TABLE: removes each table with its buckets and tag links, the tables
// in parallel on a pool of the handle's parallelism. A failing table stops
// nothing: the others are removed all the same.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/maintenance_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_drop
{
    client::node_client_base & client;
    drop_request & request;
    intermediate_results & results;

    // The first failure of any table (its message in the trace), or
    // yvo_e_internal_local without a complete token or a table list.
    yvo_error_t execute() const;
};

} // namespace yvo::query
