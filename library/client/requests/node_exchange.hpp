#pragma once

#include "client/requests/node_client_requests.hpp"
#include "client/ring/node_client_ring.hpp"

namespace yvo::client {

// One exchange with a known node, labelled "client request". A node-down
// failure forgets the node's arc, so the next lookup asks the ring again;
// success never does. The caller must not hold the ring's lock.
operation_result exchange_with_node(node_client_requests & requests, node_client_ring_thread_safe & ring,
                                    const chord::node_info & node, const chord::chord_message & request,
                                    chord::chord_message & reply);

} // namespace yvo::client
