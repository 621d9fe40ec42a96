#pragma once

// Calls that address one node by its endpoint rather than an entry on the
// ring. The document calls hand their text out through the handle's objects
// tracker; outputs are written only on success.

#include "client/requests/outcome.hpp"
#include "serialization/chord/node_info.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>

namespace yvo::client {

class node_client_base;

yvo_error_t node_status(node_client_base & handle, const chord::endpoint & endpoint, const char ** text,
                        std::size_t * length);
yvo_error_t node_config(node_client_base & handle, const chord::endpoint & endpoint, const char ** text,
                        std::size_t * length);
yvo_error_t node_topology(node_client_base & handle, const chord::endpoint & endpoint, const char ** text,
                          std::size_t * length);
// A stop or an interrupt that reached the node and whose answer was lost or
// could not be read may have been carried out there: the outcome says so,
// naming the node, rather than a plain failure that would have the caller
// ask again.
outcome stop_node(node_client_base & handle, const chord::endpoint & endpoint, const char * reason);
outcome interrupt_partition(node_client_base & handle, const chord::endpoint & endpoint,
                            std::int16_t partition, std::uint64_t argument);

// {"predecessor":{...},"center":{...},"successor":{...}}, each node as
// {"reference":"<id text>","endpoint":"<address:port>"}.
std::string topology_document(const chord::arc & arc);

} // namespace yvo::client
