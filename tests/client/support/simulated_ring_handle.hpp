#pragma once

#include "client/handle/user_properties.hpp"
#include "client/requests/node_exchange.hpp"
#include "client/ring/node_client_ring.hpp"

#include "client/support/fake_cluster.hpp"

#include <mutex>

namespace yvo::client::test_support {

// What the fake handles over a simulated ring share: three nodes whose
// requests `requests` answers (each fake sets its answer), the ring view the
// lookups walk, and the handle's user properties.
struct simulated_ring_handle
{
    simulated_ring cluster{3};
    scripted_requests requests;
    node_client_ring_thread_safe ring_view;
    user_properties user_props;
    // The links are plain unless a test says otherwise.
    bool enciphered = false;

    simulated_ring_handle()
    {
        ring_view.requests = &requests;
        ring_view.endpoints.insert(cluster.nodes[0].endpoint);
    }
    simulated_ring_handle(const simulated_ring_handle &) = delete;
    simulated_ring_handle & operator=(const simulated_ring_handle &) = delete;

    user_properties & properties() { return user_props; }
    node_client_ring_thread_safe & ring() { return ring_view; }
    bool replies_enciphered() const { return enciphered; }

    operation_result send_request(const chord::node_info & node, const chord::chord_message & request,
                                  chord::chord_message & reply)
    {
        return exchange_with_node(requests, ring_view, node, request, reply);
    }

    boost::system::error_code find_successor(const yvo::id & key, chord::carrier_type type,
                                             chord::node_info & node, bool)
    {
        const std::unique_lock lock{ring_view.mutex};
        return ring_view.find_successor(key, type, node, false);
    }
};

} // namespace yvo::client::test_support
