#pragma once

#include "serialization/chord/node_info.hpp"
#include "serialization/uuid.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <string>

namespace yvo::chord {

// The requests of the ring protocol. Nodes handle them; the client sends some
// of them (ping, timestamp, configuration) and the codec covers them all.
struct chord_request_ping
{
};
struct chord_request_timestamp
{
};
struct chord_request_config
{
};
struct chord_request_predecessor_changed
{
    node_info node;
};
struct chord_request_get_successor_of
{
    yvo::id id;
};
struct chord_request_new_range
{
    arc range;
    yvo::uuid uuid;
};
struct chord_request_node_stop
{
    std::string text;
};
struct chord_request_closest_preceding_finger
{
    yvo::id id;
};
struct config_directory_placeholder
{
};

} // namespace yvo::chord

BOOST_FUSION_ADAPT_STRUCT(yvo::chord::chord_request_predecessor_changed, node)
BOOST_FUSION_ADAPT_STRUCT(yvo::chord::chord_request_get_successor_of, id)
BOOST_FUSION_ADAPT_STRUCT(yvo::chord::chord_request_new_range, range, uuid)
BOOST_FUSION_ADAPT_STRUCT(yvo::chord::chord_request_node_stop, text)
BOOST_FUSION_ADAPT_STRUCT(yvo::chord::chord_request_closest_preceding_finger, id)
