#pragma once

#include <yvo/error.h>

#include <cstddef>

namespace yvo::client {

class node_client_base;

// Cluster-wide switches and states. Each needs a handle that connected once:
// an empty ring reconnects to the stored endpoints first, a handle never
// connected gives yvo_e_not_connected.
yvo_error_t cluster_set_async_flush(node_client_base & handle, bool on);
yvo_error_t cluster_get_async_flush(node_client_base & handle, int & on);
yvo_error_t cluster_get_async_queue_length(node_client_base & handle, std::size_t & length);
yvo_error_t cluster_set_auto_compactions(node_client_base & handle, bool on);
yvo_error_t cluster_tidy_memory(node_client_base & handle);

} // namespace yvo::client
