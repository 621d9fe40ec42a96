#include "client/node_client_base.hpp"
#include "client/node_client_requests.hpp"
#include "client/node_exchange.hpp"

#include <boost/system/errc.hpp>

#include <mutex>
#include <shared_mutex>

namespace yvo::client {

yvo_error_t node_client_base::connect_to_seeds()
{
    endpoint_set seeds;
    {
        const std::lock_guard lock{_seeds_lock};
        seeds = _seed_endpoints;
    }
    if (seeds.empty()) return yvo_e_not_connected;
    return connect(seeds);
}

boost::system::error_code node_client_base::find_successor(const yvo::id & key, chord::carrier_type type,
                                                           chord::node_info & node, bool retrying)
{
    const std::unique_lock lock{_ring.mutex};
    return _ring.find_successor(key, type, node, retrying);
}

operation_result node_client_base::send_request(const chord::node_info & node,
                                                const chord::chord_message & request,
                                                chord::chord_message & reply)
{
    node_client_requests * sender = nullptr;
    {
        const std::shared_lock lock{_ring.mutex};
        sender = _requests.get();
    }
    if (sender == nullptr) return {make_error_code(boost::system::errc::not_connected), {}};
    return exchange_with_node(*sender, _ring, node, request, reply);
}

} // namespace yvo::client
