#pragma once

// CREATE USER, DROP USER and ALTER USER: one user-management command to
// every node. CREATE USER also stores the new user's credentials (the only
// copy of its secret key) in the file the statement names, private to its
// owner.

#include "client/handle/node_client_base.hpp"
#include "query/runner/admin_requests.hpp"

#include <yvo/error.h>

namespace yvo::query {

// A credential file target that is neither absent nor a regular file (a
// FIFO, a device, a directory, a link) is refused before the user is
// created, with yvo_e_invalid_argument, and so is an empty path. A cluster
// refusal leaves the file as it was. The file is replaced (a new private
// file renamed over it); a failed write is the system error with
// local-system origin, the user staying created.
struct execute_create_user
{
    client::node_client_base & client;
    const create_user_request & request;

    yvo_error_t execute();
};

struct execute_drop_user
{
    client::node_client_base & client;
    const drop_user_request & request;

    yvo_error_t execute();
};

struct execute_alter_user
{
    client::node_client_base & client;
    const alter_user_request & request;

    yvo_error_t execute();
};

} // namespace yvo::query
