#pragma once

// ALTER TABLE: adds, drops and renames columns and sets the time to live of
// the tables preparation found, each change over every table before the
// next, all inside one transaction. A dropped column's data is deleted on
// every node first, inside the same transaction, so that a failure later on
// rolls that deletion back with the rest.

#include "client/handle/node_client_base.hpp"
#include "query/statement/definition_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_alter
{
    client::node_client_base & client;
    alter_request & request;
    intermediate_results & results;

    yvo_error_t execute() const;
};

} // namespace yvo::query
