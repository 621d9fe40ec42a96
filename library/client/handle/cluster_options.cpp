#include "client/handle/cluster_options.hpp"

#include "client/admin/broadcast.hpp"
#include "client/handle/node_client_base.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include <cstdint>

namespace yvo::client {

yvo_error_t cluster_set_async_flush(node_client_base & handle, bool on)
{
    const protocol::control::set_system_option message{protocol::control::set_system_option::async_flush,
                                                       on ? 1u : 0u};
    return broadcast_to_cluster(handle, message, handle_timeout_ms(handle));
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

yvo_error_t cluster_set_auto_compactions(node_client_base & handle, bool on)
{
    using option = protocol::control::persistence_option;
    return broadcast_to_cluster(
        handle,
        option{static_cast<std::uint8_t>(on ? option::auto_compaction_on : option::auto_compaction_off)},
        handle_timeout_ms(handle));
}

yvo_error_t cluster_tidy_memory(node_client_base & handle)
{
    using option = protocol::control::persistence_option;
    return broadcast_to_cluster(handle, option{option::tidy_memory}, handle_timeout_ms(handle));
}

} // namespace yvo::client
