#include "client/requests/node_exchange.hpp"

#include "errors/failure_classes.hpp"

namespace yvo::client {

namespace {

constexpr const char * node_exchange_label = "client request";

void forget_if_down(node_client_ring_thread_safe & ring, const chord::node_info & node,
                    const boost::system::error_code & error)
{
    if (error && is_node_down(error)) ring.invalidate_node(node.reference);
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
