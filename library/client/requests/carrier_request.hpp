#pragma once

#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <tuple>
#include <utility>

namespace yvo::client {

// Every request this client builds carries marker 1 and, with properties,
// properties format 1.
inline constexpr std::uint8_t carrier_marker = 1;
inline constexpr std::uint16_t carrier_properties_format = 1;

using carrier_request_result =
    std::tuple<boost::system::error_code, chord::chord_carrier_request, shared_buffer>;

// Wraps `message` for the node that owns `target`. The returned buffer owns
// the payload bytes the request refers to: keep it until the exchange is over.
template <protocol::payload_message Message>
carrier_request_result make_carrier_request(const yvo::id & target, const Message & message,
                                            chord::request_properties properties, std::uint64_t request_index,
                                            const yvo::uuid & uuid, chord::carrier_type type)
{
    // Unqualified, so that a message with a serializer of its own (found
    // beside it) takes that one over the generic record form.
    using protocol::serialize_as_payload;
    auto [error, payload, owner] = serialize_as_payload(message);
    if (error) return {error, chord::chord_carrier_request{}, shared_buffer{}};

    chord::chord_carrier_request request;
    request.target = target;
    request.request_id = request_index;
    request.uuid = uuid;
    request.carrier_type = properties.empty() ? type : type | chord::carrier_type::has_properties;
    request.marker = carrier_marker;
    request.payload = payload;
    request.properties_version = carrier_properties_format;
    request.properties = std::move(properties);
    return {error, std::move(request), std::move(owner)};
}

} // namespace yvo::client
