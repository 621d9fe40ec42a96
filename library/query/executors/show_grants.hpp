#pragma once

// SHOW GRANTS ON entries: per entry with an access list, one row per user:
// "uid", "privileges" (granted on the entry), "inherited privileges"
// (through its tags), all int64, the sets as their 64 bits.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"
#include "records/entries/acl.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_show_grants
{
    client::node_client_base & client;
    const show_grants_request & request;
    intermediate_results & results;

    yvo_error_t execute();
    void add_result(const yvo::alias<> & entry, const auth::acl & list);
};

} // namespace yvo::query
