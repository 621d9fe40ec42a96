#pragma once

// Sends one message to every node of the ring, as one grouped run: the
// message is serialized once, and every node's request points into that one
// buffer. Used by the listings of a table, its expiry and its range reads.
//
// Include from .cpp files only: it brings in the grouped runner.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ring_walk.hpp"
#include "errors/map_error.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace yvo::client {

// Keeps nothing; a node's first failed result is the node's outcome, so a
// request some node refused never counts as done.
struct empty_batch_policy
{
    perf_tracker * tracker = nullptr;

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies & replies,
                                         const shared_buffer &) const noexcept
    {
        for (const auto & reply : replies) {
            if (reply.result.error.failed()) return reply.result.error;
        }
        return {};
    }
};

// Queues one request of `message` for every node of `map`, in ring order
// from the lowest id, positions drawn from `next_position`; the carrier type
// gets the ring-walk bit. An empty map is an unstable cluster (logged).
// Sends nothing.
template <typename Message, typename Positions>
yvo_error_t broadcast_message_on(const chord::map & map, batch_token & token, const Message & message,
                                 Positions && next_position, chord::carrier_type type)
{
    if (map.arcs.empty())
        return walk_ring(map, [](const chord::node_info &, std::uint64_t) { return yvo_e_ok; });

    token.groups.reserve(token.groups.size() + map.arcs.size());
    using protocol::serialize_as_payload;
    auto [error, payload, owner] = serialize_as_payload(message);
    if (error) return map_error(error, yvo_e_origin_system_local);
    token.buffers.push_back(std::move(owner));

    return walk_ring(map,
                     [&, payload = payload](const chord::node_info & node, std::uint64_t) -> yvo_error_t {
                         const auto [group, inserted] = token.groups.try_emplace(node.reference);
                         if (!inserted) return yvo_e_internal_local;
                         chord::chord_carrier_request request;
                         request.target = node.reference;
                         request.request_id = next_position();
                         request.uuid = token.transaction.uuid;
                         request.carrier_type = type | chord::carrier_type::ring_walk;
                         request.marker = carrier_marker;
                         request.payload = payload;
                         request.properties_version = carrier_properties_format;
                         group->second.aliases.emplace_back();
                         group->second.requests.push_back(std::move(request));
                         return yvo_e_ok;
                     });
}

// The same over the handle's ring map.
template <typename Message, typename Positions>
yvo_error_t broadcast_message(node_client_base & handle, batch_token & token, const Message & message,
                              Positions && next_position, chord::carrier_type type)
{
    chord::map map;
    {
        const std::unique_lock lock{handle.ring().mutex};
        auto [error, fetched] = handle.fetch_map(false);
        if (error != yvo_e_ok) return error;
        map = std::move(fetched);
    }
    return broadcast_message_on(map, token, message, std::forward<Positions>(next_position), type);
}

namespace detail {

// Broadcasts `message` on a copy of `token` and runs it with `policy`. A
// failed run's connection errors also empty the handle's cached ring.
template <typename Message, typename Policy>
yvo_error_t run_grouped(node_client_base & handle, const transaction_token & token, const Message & message,
                        Policy & policy)
{
    batch_token batch{token};
    std::uint64_t position = 0;
    if (const auto error = broadcast_message(
            handle, batch, message, [&position] { return position++; }, chord::carrier_type::none))
        return error;
    return handle.invalidate_on_error(run_requests_grouped(handle, batch, policy));
}

} // namespace detail

} // namespace yvo::client
