#pragma once

// The shared road of a request about one entry: check the handle, reconnect
// when the ring was lost, send through the request builder to the owner of
// `id`, and hand the carrier reply to the caller's treatment. A reply of any
// other kind means the node answered out of turn: the handle drops its ring
// and connections so that the next call starts afresh.

#include "client/errors/map_error.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/request_builder.hpp"

#include <yvo/error.h>

#include <variant>

namespace yvo::client {

// The handle provides valid(), ring_empty(), has_seed_endpoints(),
// connect_to_seeds(), drop_connections(), perf() and what the request builder
// uses. `treat(const protocol::result &)` returns the call's code.
template <typename Handle, protocol::payload_message Message, typename Treat>
yvo_error_t send_single_request(Handle & client, const yvo::id & id, const Message & request, Treat && treat)
{
    if (!client.valid()) return yvo_e_invalid_handle;
    if (client.ring_empty()) {
        if (!client.has_seed_endpoints()) return yvo_e_not_connected;
        if (const yvo_error_t reconnected = client.connect_to_seeds(); reconnected != yvo_e_ok) return reconnected;
    }

    chord::chord_message reply;
    request_builder<Handle> builder{client};
    const auto sent =
        builder.get_result(&Handle::find_successor, id, yvo::uuid{}, chord::carrier_type::none, request, reply);
    if (sent.error.failed()) return map_error(sent.error, yvo_e_origin_system_local);

    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) {
        client.drop_connections();
        return analyze_unexpected_chord_reply(reply).error;
    }
    record_profile(client.perf(), carried->result);
    return treat(carried->result);
}

// The treatment of a request that changes an entry and expects no content.
inline yvo_error_t expect_empty_reply(const protocol::result & reply)
{
    if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
    return reply.content.size() == 0 ? yvo_e_ok : yvo_e_invalid_reply;
}

} // namespace yvo::client
