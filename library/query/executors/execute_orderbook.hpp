#pragma once

// ORDERBOOK and SLIPPAGE: the book is built on the client from the order
// events the statement's SELECT reads, and SLIPPAGE prices a size against
// it. Their rows are whole as the book gives them: they go to the caller as
// they are, without finalization (intermediate_results::built_rows).

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/select_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_orderbook
{
    client::node_client_base & client;
    const orderbook_request & request;
    intermediate_results & results;

    // On a failure the rows are left empty.
    yvo_error_t execute() const;
};

struct execute_slippage
{
    client::node_client_base & client;
    const slippage_request & request;
    intermediate_results & results;

    // A size that prices nothing (not finite, or not above 0) is refused
    // with yvo_e_invalid_argument before any book is read.
    yvo_error_t execute() const;
};

} // namespace yvo::query
