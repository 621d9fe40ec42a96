#pragma once

// After a SELECT's reads: every table it read still lists the columns the
// statement read it by, asked of the cluster once the replies are in (see
// client/readers/read_definition_check.hpp). A change is answered as a
// conflict, which the statement's retries run again by the definition as it
// is now; a table removed since is left to what its reads answered.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

yvo_error_t check_read_definitions(client::node_client_base & client, prerequest & prepared,
                                   intermediate_results & results);

} // namespace yvo::query
