#pragma once

// PUT: one single-value entry (blob, integer, double, timestamp or string)
// created under a name, never expiring.

#include "client/handle/node_client_base.hpp"
#include "query/statement/data_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_put
{
    client::node_client_base & client;
    const put_request & request;

    // The entry operation's code; yvo_e_incompatible_type for a value of
    // another kind than the entry's; the alias checks of the entry
    // functions throw api_exception.
    yvo_error_t execute() const;
};

} // namespace yvo::query
