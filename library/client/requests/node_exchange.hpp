#pragma once

#include "client/requests/node_client_requests.hpp"
#include "client/ring/node_client_ring.hpp"

#include <span>

namespace yvo::client {

// One exchange with a known node, labelled "client request". A node-down
// failure forgets the node's arc, so the next lookup asks the ring again;
// success never does. The caller must not hold the ring's lock.
operation_result exchange_with_node(node_client_requests & requests, node_client_ring_thread_safe & ring,
                                    const chord::node_info & node, const chord::chord_message & request,
                                    chord::chord_message & reply);

// The same with several nodes at once from the caller's thread (`nodes[i]`
// is the node of `exchanges[i]`): every request goes out before the first
// reply is read.
void exchange_with_nodes(node_client_requests & requests, node_client_ring_thread_safe & ring,
                         std::span<const chord::node_info> nodes,
                         std::span<network::fanned_request> exchanges);

} // namespace yvo::client
