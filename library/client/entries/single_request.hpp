#pragma once

// The shared road of a request about one entry: check the handle, reconnect
// when the ring was lost, send through the request builder to the owner of
// `id`, and hand the carrier reply to the caller's treatment. A reply of any
// other kind means the node answered out of turn: the handle drops its ring
// and connections so that the next call starts afresh.

#include "client/requests/outcome.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/request_builder.hpp"
#include "client/requests/single_request.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"

#include <yvo/error.h>

#include <type_traits>
#include <variant>

namespace yvo::client {

namespace detail {

// A treatment of the carrier reply that records the result's profile, then
// hands the result to `treat`.
template <typename Handle, typename Treat> auto profiled(Handle & client, Treat & treat)
{
    return
        [&client, &treat](const chord::chord_carrier_reply & carried, const auto & received) -> yvo_error_t {
            record_profile(client.perf(), carried.result);
            if constexpr (std::is_invocable_v<Treat &, const protocol::result &, decltype(received)>)
                return treat(carried.result, received);
            else
                return treat(carried.result);
        };
}

} // namespace detail

// `treat(const protocol::result &)` returns the call's code; the result's
// profile is recorded first. The handle provides what
// send_request_process_reply and perf() need.
template <typename Handle, protocol::payload_message Message, typename Treat>
yvo_error_t send_single_request(Handle & client, const yvo::id & id, const Message & request, Treat && treat,
                                chord::carrier_type type = chord::carrier_type::none)
{
    return send_request_process_reply(client, id, request, detail::profiled(client, treat), type);
}

// A request that changes an entry, and what it did. Once the request may
// have reached the node (its answer lost, late or unreadable, at this
// attempt or at an earlier one the request builder made), the change may
// have been made: "may have been done" with what is known, never a plain
// failure, which would say that nothing changed and have the caller make
// the change again (an addition twice). A node's refusal, or a request that
// never reached a node, changed nothing. A request that a node sent on to
// another one, then refused as already made, may have been made by its
// first attempt: on a plain link the answer that sent it on may be an
// earlier one played back after the node carried the request out. A request
// that runs once is not sent on at all unless the ring names another owner
// (request_builder::unconfirmed_redirect).
template <typename Handle, protocol::payload_message Message, typename Treat>
outcome send_single_write(Handle & client, const yvo::id & id, const change_words & change,
                          const Message & request, Treat && treat,
                          chord::carrier_type type = chord::carrier_type::none)
{
    detail::earlier_attempts earlier;
    const yvo_error_t code = detail::send_plain_request(client, id, request, detail::profiled(client, treat),
                                                        type, &Handle::find_successor, &earlier);
    if (!is_failure(code)) return outcome::done(code);
    if (earlier.unconfirmed_redirect) return outcome::may_have(unconfirmed_redirect_note(client, id, change));
    if (answer_unknown(code)) return outcome::may_have(lost_answer_note(client, id, change, code));
    if (earlier.lost != yvo_e_ok)
        return outcome::may_have(lost_answer_note(client, id, change, earlier.lost));
    if (earlier.redirected && code == yvo_e_alias_already_exists)
        return outcome::may_have(redirected_put_note(client, id, change));
    return outcome::not_done(code);
}

// The same for a read, which a replica may serve (send_read_process_reply).
template <typename Handle, protocol::payload_message Message, typename Treat>
yvo_error_t send_single_read(Handle & client, const yvo::id & id, const Message & request, Treat && treat)
{
    return send_read_process_reply(client, id, request, detail::profiled(client, treat));
}

// The treatment of a request that changes an entry and expects no content.
inline yvo_error_t expect_empty_reply(const protocol::result & reply)
{
    if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
    return reply.content.size() == 0 ? yvo_e_ok : yvo_e_invalid_reply;
}

} // namespace yvo::client
