#pragma once

#include "records/entries/id.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <vector>

namespace yvo::config {

// A node's place on the ring and how it joins. Each member stands alone: the
// minimum interval may exceed the maximum and a peer may be listed twice.
struct chord
{
    yvo::id node_id;
    bool no_stabilization = false;
    // Empty: the node forms a cluster by itself.
    std::vector<boost::asio::ip::tcp::endpoint> bootstrapping_peers;
    std::chrono::milliseconds min_stabilization_interval{100};
    std::chrono::milliseconds max_stabilization_interval{60'000};
    bool sync_before_join = false;
};

BOOST_DESCRIBE_STRUCT(chord, (),
                      (node_id, no_stabilization, bootstrapping_peers, min_stabilization_interval,
                       max_stabilization_interval, sync_before_join))

} // namespace yvo::config
