#pragma once

// REPAIR: every node repairs the tables (their data, or only their index)
// within the ranges and reports six counters per table; each table shows
// the repaired count and the error count summed over the nodes.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/maintenance_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_repair
{
    client::node_client_base & client;
    repair_request & request;
    intermediate_results & results;

    // yvo_e_internal_local without a complete token or a table list.
    yvo_error_t execute() const;
};

} // namespace yvo::query
