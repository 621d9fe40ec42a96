#pragma once

#include "records/entries/id.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

namespace yvo::chord {

using endpoint = boost::asio::ip::tcp::endpoint;

// One node of the ring. The default node has the zero id and the default
// endpoint (IPv4 0.0.0.0, port 0), which counts as unset.
struct node_info
{
    yvo::id reference;
    chord::endpoint endpoint;

    bool endpoint_set() const noexcept { return endpoint != chord::endpoint{}; }

    friend bool operator==(const node_info &, const node_info &) = default;
};

// Nodes order by their id alone.
inline bool operator<(const node_info & left, const node_info & right) noexcept
{
    return left.reference < right.reference;
}

// One position of the ring: a node with its neighbours.
struct arc
{
    node_info predecessor;
    node_info center;
    node_info successor;

    // Every endpoint set, and either a node alone (three equal ids) or a
    // center whose id differs from both neighbours' ids.
    bool valid() const noexcept;

    friend bool operator==(const arc &, const arc &) = default;
};

} // namespace yvo::chord

// Wire order of an arc: its three nodes.
BOOST_FUSION_ADAPT_STRUCT(yvo::chord::arc, predecessor, center, successor)
