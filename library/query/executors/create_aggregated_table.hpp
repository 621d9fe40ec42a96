#pragma once

// CREATE AGGREGATED TABLE: creates the table with its aggregation
// definition and attaches its tags, in one transaction. Preparation and the
// request made every check; the executor checks nothing.

#include "client/handle/node_client_base.hpp"
#include "query/statement/definition_requests.hpp"
#include "records/tables/ts_root.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The definition the cluster stores: the window as given, the watermark in
// whole seconds (truncated), the PARTITION BY columns and one output column
// per kept select item. Its names view the request's, which must outlive it.
kernel::ts_aggregated make_aggregation_definition(const create_aggregated_table_request & request);

struct execute_create_aggregated_table
{
    client::node_client_base & client;
    create_aggregated_table_request & request;

    yvo_error_t execute() const;
};

} // namespace yvo::query
