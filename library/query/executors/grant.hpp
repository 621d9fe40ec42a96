#pragma once

// GRANT and REVOKE: per target entry (name order) and per user (statement
// order), one access-list change; a tag also hands the change down to every
// entry it marks, as inherited privileges. Both refuse an uninitialised
// transaction token. Nothing is rolled back: pairs handled before a failure
// keep their change. A change whose answer was lost or unreadable is sent
// once more; when that does not succeed either, the statement answers
// yvo_e_partial_failure with a message that names the node and the pair. The transaction that carries the
// reads of the tag walks is never committed. A target that does not exist is named in the statement's
// message.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_grant
{
    client::node_client_base & client;
    const grant_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

struct execute_revoke
{
    client::node_client_base & client;
    const revoke_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

} // namespace yvo::query
