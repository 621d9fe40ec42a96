#pragma once

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

// Gives the statement its transaction: completes the prerequest's token (a
// snapshot of the ring, the coordinating node and a fresh identity from it)
// and creates the transaction record over a copy of it. A token that is
// complete already is kept as it is, record and all, and nothing is sent.
struct init_transaction
{
    client::node_client_base & client;
    prerequest & prepared;

    yvo_error_t execute();
};

// A token is complete once it names a node and carries an identity.
bool is_complete(const client::transaction_token & token) noexcept;

} // namespace yvo::query
