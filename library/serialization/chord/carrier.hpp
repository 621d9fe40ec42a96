#pragma once

#include "serialization/chord/carrier_allocation.hpp"
#include "serialization/chord/carrier_type.hpp"
#include "serialization/chord/node_info.hpp"
#include "serialization/chord/request_properties.hpp"
#include "serialization/protocol/opaque_payload.hpp"
#include "serialization/protocol/result.hpp"
#include "serialization/uuid.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace yvo::chord {

// One serialized protocol message bound for the node that owns `target`.
// Copies share the payload bytes (the payload is a view).
struct chord_carrier_request
{
    node_info node;
    yvo::id target;
    // Echoed in the matching reply.
    std::uint64_t request_id = 0;
    yvo::uuid uuid;
    chord::carrier_type carrier_type = chord::carrier_type::none;
    std::uint8_t marker = 0;
    protocol::opaque_payload payload;
    // Travels only with the properties block; 0 in a request decoded without.
    std::uint16_t properties_version = 0;
    request_properties properties;
    // The properties block already encoded (version, count, then the pairs),
    // sent in place of `properties` when it is not empty: a batch of many
    // requests then keeps each request's few texts as their bytes rather
    // than as a map of strings until it is sent. Never set by decoding.
    boost::asio::const_buffer encoded_properties;
};

// The outcome of one carrier request.
struct chord_carrier_reply
{
    node_info node;
    yvo::uuid uuid;
    std::uint64_t request_id = 0;
    protocol::result result;
};

} // namespace yvo::chord

BOOST_FUSION_ADAPT_STRUCT(yvo::chord::chord_carrier_reply, node, uuid, request_id, result)
