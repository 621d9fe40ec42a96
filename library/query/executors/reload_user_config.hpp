#pragma once

// RELOAD USER CONFIG [FROM FILE path]: every node reloads its user
// configuration, after receiving the file's bytes unchanged when a path is
// given. The file is read on the client: a regular file of 1 byte to 64 MiB,
// opened without blocking (a FIFO never stalls the statement); anything else
// is yvo_e_invalid_argument and nothing is sent. Its content is never logged.

#include "client/handle/node_client_base.hpp"
#include "query/statement/admin_requests.hpp"

#include <yvo/error.h>

#include <cstddef>

namespace yvo::query {

struct execute_reload_user_config
{
    static constexpr std::size_t max_file_size = std::size_t{64} << 20;

    client::node_client_base & client;
    const reload_user_config_request & request;

    yvo_error_t execute();
};

} // namespace yvo::query
