#include "client/ring/node_client_ring.hpp"

#include <mutex>

namespace yvo::client {

void node_client_ring_thread_safe::set_node(const chord::arc & added)
{
    const std::unique_lock lock{mutex};
    map.insert_or_replace(added);
}

void node_client_ring_thread_safe::invalidate_node(const yvo::id & node)
{
    const std::unique_lock lock{mutex};
    map.erase_node(node);
}

} // namespace yvo::client
