#pragma once

// TRIM TABLE: every node trims the tables' stored data within the ranges
// and reports a count and a number of bytes per table; each table shows the
// sums over the nodes. A node trims only the shards it holds, so one node's
// numbers would be a part of the table's, and which part would depend on the
// node that answered first: the sums are what the cluster trimmed, as REPAIR
// reports its counters.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/maintenance_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_trim
{
    client::node_client_base & client;
    trim_request & request;
    intermediate_results & results;

    // yvo_e_internal_local without a complete token or a table list,
    // yvo_e_not_implemented for a general table, before anything is sent.
    yvo_error_t execute() const;
};

} // namespace yvo::query
