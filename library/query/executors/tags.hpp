#pragma once

// ATTACH TAGS, DETACH TAGS and GET TAGS over the entries preparation
// resolved, in name order. Each entry gets a transaction of its own inside
// the tag operation; any code other than 0 stops the statement (these
// statements do not use the failure test), entries handled before it
// keeping their change.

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
