#pragma once

#include <yvo/error.h>

namespace yvo::client {

// Failures that show a request was applied nowhere: no cluster to reach, a
// node name that did not resolve, a connection refused, a ring that could
// not place the request (or a node that refused it unapplied for that).
constexpr bool request_never_applied(yvo_error_t code) noexcept
{
    return code == yvo_e_not_connected || code == yvo_e_host_not_found || code == yvo_e_connection_refused ||
           code == yvo_e_unstable_cluster;
}

} // namespace yvo::client
