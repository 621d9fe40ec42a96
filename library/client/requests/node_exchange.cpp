#include "client/requests/node_exchange.hpp"

#include "errors/failure_classes.hpp"

namespace yvo::client {

operation_result exchange_with_node(node_client_requests & requests, node_client_ring_thread_safe & ring,
                                    const chord::node_info & node, const chord::chord_message & request,
                                    chord::chord_message & reply)
{
    auto result = requests.send_request(node.endpoint, "client request", request, reply);
    if (result.error && is_node_down(result.error)) ring.invalidate_node(node.reference);
    return result;
}

} // namespace yvo::client
