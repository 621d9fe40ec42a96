#include "client/requests/node_exchange.hpp"

#include "client/requests/late_exchange_note.hpp"
#include "errors/failure_classes.hpp"

namespace yvo::client {

namespace {

constexpr const char * node_exchange_label = "client request";

// Also notes a node that met the time-out for the call's last error.
void forget_if_down(node_client_ring_thread_safe & ring, const chord::node_info & node,
                    const boost::system::error_code & error)
{
    if (error && is_node_down(error)) ring.invalidate_node(node.reference);
    note_late_exchange(node.endpoint, error);
}

} // namespace

operation_result exchange_with_node(node_client_requests & requests, node_client_ring_thread_safe & ring,
                                    const chord::node_info & node, const chord::chord_message & request,
                                    chord::chord_message & reply)
{
    auto result = requests.send_request(node.endpoint, node_exchange_label, request, reply);
    forget_if_down(ring, node, result.error);
    return result;
}

void exchange_with_nodes(node_client_requests & requests, node_client_ring_thread_safe & ring,
                         std::span<const chord::node_info> nodes,
                         std::span<network::fanned_request> exchanges)
{
    requests.send_requests(exchanges, node_exchange_label);
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        forget_if_down(ring, nodes[i], exchanges[i].result.error);
}

} // namespace yvo::client
