#pragma once

// COPY writes plain columns of one named table into a new file: every other
// SELECT feature, and appending, is refused before anything runs.

#include "client/handle/node_client_base.hpp"
#include "language/parse/data_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct validate_copy_select
{
    client::node_client_base & client;
    const ast::parsed_copy_select & statement;
    prerequest & prepared;

    // 0, or the first violation's code with its one message.
    yvo_error_t execute() const;
};

} // namespace yvo::query
