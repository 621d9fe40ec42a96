#pragma once

// Searching blob or string contents over the whole cluster, node after node
// in ring order, each node asked for the number of aliases still wanted. The
// list keeps every alias the nodes send, in the order they come.

#include "client/entries/aliases_list.hpp"
#include "serialization/protocol/blob_scan.hpp"

#include <yvo/error.h>

#include <boost/asio/buffer.hpp>

#include <cstdint>

namespace yvo::client {

class node_client_base;

// `out` must be empty. yvo_e_alias_not_found when no node has a match. The
// first node is asked even for a count of 0 or below, and no other then.
yvo_error_t blob_scan(node_client_base & handle, boost::asio::const_buffer pattern,
                      protocol::blob::pattern_type type, std::int64_t max_count, aliases_list & out);
yvo_error_t string_scan(node_client_base & handle, boost::asio::const_buffer pattern,
                        protocol::blob::pattern_type type, std::int64_t max_count, aliases_list & out);

} // namespace yvo::client
