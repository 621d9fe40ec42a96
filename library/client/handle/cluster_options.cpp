#include "client/handle/cluster_options.hpp"

#include "client/handle/node_client_base.hpp"

#include <cstdint>
#include <mutex>

namespace yvo::client {

namespace {

// The connection check shared by the cluster switches, then the broadcast.
// The switches travel on the ring's grouped request path, which the library
// does not have yet: a reachable ring still cannot be told anything.
yvo_error_t check_connection(node_client_base & handle)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (!handle.has_seed_endpoints()) return yvo_e_not_connected;
    const std::unique_lock lock{handle.ring().mutex};
    if (const yvo_error_t code = handle.fetch_map(false).first) return code;
    return yvo_e_not_implemented;
}

} // namespace

yvo_error_t cluster_set_async_flush(node_client_base & handle, bool)
{
    return check_connection(handle);
}

// The two readings ask the nodes themselves (one node, every node).
yvo_error_t cluster_get_async_flush(node_client_base & handle, int & on)
{
    bool enabled = false;
    const yvo_error_t result = handle.get_cluster_async_flush(enabled);
    if (result == yvo_e_ok) on = enabled ? 1 : 0;
    return result;
}

yvo_error_t cluster_get_async_queue_length(node_client_base & handle, std::size_t & length)
{
    std::uint64_t total = 0;
    const yvo_error_t result = handle.get_cluster_async_queue_length(total);
    if (result == yvo_e_ok) length = total;
    return result;
}

yvo_error_t cluster_set_auto_compactions(node_client_base & handle, bool)
{
    return check_connection(handle);
}

yvo_error_t cluster_tidy_memory(node_client_base & handle)
{
    return check_connection(handle);
}

} // namespace yvo::client
