#pragma once

// Stages one request of a ring-wide message for every node of a token's ring
// snapshot, in increasing node-id order from the lowest id, into the token's
// ordered batch. The message is serialized once; every staged request points
// into that one buffer, which the token keeps. Sends nothing: the caller
// groups the staged requests by node and runs them with its reply policy.

#include "client/requests/batch_token.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/tables/ring_walk.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "serialization/chord/carrier_type.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <utility>

namespace yvo::client {

// A ring walk of a batch run under the token's transaction identity.
inline constexpr chord::carrier_type ordered_batch_carrier_type = chord::carrier_type::ring_walk |
                                                                  chord::carrier_type::operation_batch |
                                                                  chord::carrier_type::transactional;

namespace detail {

// `next_index` yields each new request's index. A failed serialization
// leaves the token unchanged; an empty snapshot keeps the payload buffer but
// stages nothing; a broken ring keeps the requests staged so far. Callers
// send nothing on a failure.
template <typename Message, typename Indexes>
yvo_error_t prepare_ordered_batch(batch_token & token, const Message & message, Indexes && next_index)
{
    using protocol::serialize_as_payload;
    auto [error, payload, owner] = serialize_as_payload(message);
    if (error) return map_error(error, yvo_e_origin_system_local);
    token.buffers.push_back(std::move(owner));

    const auto & ring = token.transaction.ring;
    token.ordered_batch.reserve_more(ring.arcs.size());
    return walk_ring(ring, [&, payload = payload](const chord::node_info & node, std::uint64_t) {
        chord::chord_carrier_request request;
        request.target = node.reference;
        request.request_id = next_index();
        request.uuid = token.transaction.uuid;
        request.carrier_type = ordered_batch_carrier_type;
        request.marker = carrier_marker;
        request.payload = payload;
        request.properties_version = carrier_properties_format;
        token.ordered_batch.aliases.emplace_back();
        token.ordered_batch.requests.push_back(std::move(request));
        return yvo_e_ok;
    });
}

} // namespace detail

// Request indexes continue from the ordered batch's size, so that each index
// is its alias's position, across several calls on one token.
template <protocol::payload_message Message>
yvo_error_t prepare_ordered_batch(batch_token & token, const Message & message)
{
    std::uint64_t next = token.ordered_batch.size();
    return detail::prepare_ordered_batch(token, message, [&next] { return next++; });
}

} // namespace yvo::client
