#pragma once

// NUKE: removes one bucket of a time-series table outright, named by its
// bucket name or by its table and start, without a transaction.

#include "client/handle/node_client_base.hpp"
#include "query/statement/maintenance_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_nuke
{
    client::node_client_base & client;
    nuke_request & request;

    // A table name that cannot name an entry throws api_exception before
    // anything is sent.
    yvo_error_t execute() const;
};

} // namespace yvo::query
