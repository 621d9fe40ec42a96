#pragma once

// ATTACH TAGS, DETACH TAGS and GET TAGS over the entries preparation
// resolved, in name order. ATTACH and DETACH change every entry's links in
// one transaction, so that a failure at any entry (one missing among them)
// leaves every link as it was.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct execute_attach_tags
{
    client::node_client_base & client;
    const attach_tags_request & request;

    yvo_error_t execute();
};

struct execute_detach_tags
{
    client::node_client_base & client;
    const detach_tags_request & request;

    yvo_error_t execute();
};

// One column per entry under "$multitables", named after it, one tag per
// row; shorter columns are filled up with empty cells.
struct execute_get_tags
{
    client::node_client_base & client;
    const get_tags_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

} // namespace yvo::query
