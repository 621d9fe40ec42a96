#pragma once

// CREATE USER, DROP USER and ALTER USER: one user-management command to
// every node. CREATE USER also stores the new user's credentials (the only
// copy of its secret key) in the file the statement names, private to its
// owner.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The key file is written before the user is registered, so that no user
// exists whose secret went nowhere. A target that is neither absent nor a
// regular file (a FIFO, a device, a directory, a link) is refused with
// yvo_e_invalid_argument, and so is an empty path. The file is replaced (a
// new private file, mode 0600, renamed over it); a file that cannot be
// written answers yvo_e_system_local (yvo_e_no_memory_local without memory)
// with a message that names the path, and registers nothing. A cluster
// refusal puts back the file that was there (or removes the new one).
struct execute_create_user
{
    client::node_client_base & client;
    const create_user_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

// A drop or alter that failed where some node may have carried it out
// answers yvo_e_partial_failure, and says so.
struct execute_drop_user
{
    client::node_client_base & client;
    const drop_user_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

struct execute_alter_user
{
    client::node_client_base & client;
    const alter_user_request & request;
    intermediate_results & results;

    yvo_error_t execute();
};

} // namespace yvo::query
