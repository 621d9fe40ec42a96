#pragma once

// UPDATE: for each table in turn, the assignments that concern it are
// checked against its columns and typed, texts assigned to symbol columns
// become symbol codes (created in the cluster when new), and every node of
// the ring receives one message with the table, the time ranges, the
// condition and the new values. All tables change inside one transaction:
// the entries the nodes changed are its participants, committed at the end
// or rolled back on the first failure.

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/maintenance_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_update
{
    client::node_client_base & client;
    update_request & request;
    intermediate_results & results;

    yvo_error_t execute() const;
    // One table's update inside the statement's transaction.
    yvo_error_t update(client::transaction<client::node_client_base> & txn, const yvo::alias<> & table) const;
};

} // namespace yvo::query
