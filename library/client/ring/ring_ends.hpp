#pragma once

#include "client/ring/node_client_ring.hpp"

#include <yvo/error.h>

namespace yvo::client {

// The arc of the node with the smallest id, asked of that node. A node found
// down is forgotten. Takes the ring's lock only around the lookup.
yvo_error_t get_first_node(node_client_ring_thread_safe & ring, chord::arc & arc);

// The arc of the node with the largest id: the first node's predecessor,
// asked of that node and stored in the ring view.
yvo_error_t get_last_node(node_client_ring_thread_safe & ring, chord::arc & arc);

} // namespace yvo::client
