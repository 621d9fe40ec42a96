#pragma once

// SHOW TABLES [LIMIT n]: the names of the cluster's tables, one string row
// each, in byte order. The limit cuts the cluster's listing before the sort.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_show_tables
{
    client::node_client_base & client;
    const show_tables_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

} // namespace yvo::query
