#pragma once

// One request to the node that owns an entry, on the caller's thread, with
// the request builder's three attempts; the node's carrier reply is read by
// a treatment (see transaction_treatments.hpp) that gives the call's code.
//
// The handle provides valid(), ring_empty(), has_seed_endpoints(),
// connect_to_seeds(), drop_connections() and what the request builder uses.

#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/request_builder.hpp"
#include "client/requests/transaction.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/chord_message.hpp"

#include <yvo/error.h>

#include <string>
#include <variant>

namespace yvo::client {

// Carrier types of single-entry requests beyond the shared ones: a read that
// a replica may serve, and a put (refused by the node when the alias exists).
inline constexpr auto replica_read_carrier = static_cast<chord::carrier_type>(0x2);
inline constexpr auto put_carrier = static_cast<chord::carrier_type>(0x10);

namespace detail {

// What the attempts of a plain request met before its last answer.
struct earlier_attempts
{
    // The code of the first failed exchange that may have reached a node
    // (request_builder::lost), 0 when none did.
    yvo_error_t lost = yvo_e_ok;
    // A node sent the request to another one (request_builder::redirected).
    bool redirected = false;
    // The request was not sent on (request_builder::unconfirmed_redirect).
    bool unconfirmed_redirect = false;
};

// The plain form's body; `earlier` (when given) receives what the attempts
// before the last one met.
template <typename Handle, protocol::payload_message Message, typename Treatment>
yvo_error_t send_plain_request(Handle & handle, const yvo::id & target, const Message & message,
                               Treatment && treat, chord::carrier_type type,
                               typename request_builder<Handle>::lookup_function lookup,
                               earlier_attempts * earlier)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (handle.ring_empty()) {
        if (!handle.has_seed_endpoints()) return yvo_e_not_connected;
        if (const yvo_error_t connected = handle.connect_to_seeds(); connected != yvo_e_ok) return connected;
    }

    chord::chord_message reply;
    request_builder<Handle> builder{handle};
    auto sent = builder.get_result(lookup, target, yvo::uuid{}, type, message, reply);
    if (earlier != nullptr) {
        if (builder.lost) earlier->lost = map_error(builder.lost, yvo_e_origin_system_local);
        earlier->redirected = builder.redirected;
        earlier->unconfirmed_redirect = builder.unconfirmed_redirect;
    }
    if (sent.error.failed()) return map_error(sent.error, yvo_e_origin_system_local);

    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) {
        // The node answered out of turn: the next request reconnects.
        handle.drop_connections();
        return analyze_unexpected_chord_reply(reply).error;
    }
    return treat(*carried, sent.data);
}

} // namespace detail

// The plain form: routed by `target` to the node `lookup` finds (the owner
// unless told otherwise), no transaction identity.
template <typename Handle, protocol::payload_message Message, typename Treatment>
yvo_error_t
send_request_process_reply(Handle & handle, const yvo::id & target, const Message & message,
                           Treatment && treat, chord::carrier_type type = chord::carrier_type::none,
                           typename request_builder<Handle>::lookup_function lookup = &Handle::find_successor)
{
    return detail::send_plain_request(handle, target, message, treat, type, lookup, nullptr);
}

// A read: to the owner, or with client load balancing to a replica first;
// when the replica read fails and there is another copy, the owner is asked
// once more with the same treatment (which writes only on success).
template <typename Handle, protocol::payload_message Message, typename Treatment>
yvo_error_t send_read_process_reply(Handle & handle, const yvo::id & target, const Message & message,
                                    Treatment && treat)
{
    if (!handle.client_load_balancing()) return send_request_process_reply(handle, target, message, treat);
    const yvo_error_t replica = send_request_process_reply(handle, target, message, treat,
                                                           replica_read_carrier, &Handle::find_best_replica);
    if (replica == yvo_e_ok || handle.replication_factor() < 2) return replica;
    return send_request_process_reply(handle, target, message, treat);
}

// The transactional form: the request takes the transaction's next number,
// its payload is kept by the transaction until it ends, and a modifying
// request that succeeds makes the entry a participant.
template <typename Handle, protocol::payload_message Message, typename Treatment>
yvo_error_t send_request_process_reply(transaction<Handle> & txn, const yvo::alias<> & entry,
                                       const Message & message, Treatment && treat,
                                       chord::carrier_type type = chord::carrier_type::none)
{
    auto [error, request, owner] = make_carrier_request(entry.id, message, chord::request_properties{},
                                                        txn.next_request_number(), txn.token().uuid, type);
    if (error) return map_error(error, yvo_e_origin_system_local);
    txn.associate_buffer(std::move(owner));
    return txn.request_process_reply(entry.name, std::move(request), treat);
}

} // namespace yvo::client
