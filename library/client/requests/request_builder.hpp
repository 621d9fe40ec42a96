#pragma once

#include "client/handle/read_attempt_scope.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_translator.hpp"
#include "errors/map_error.hpp"
#include "errors/unapplied_failures.hpp"
#include "serialization/chord/runs_once.hpp"

#include <optional>

namespace yvo::client {

// Sends one protocol message to the node that owns (or replicates) an entry
// and translates the answer. The handle provides its user properties, its
// ring view, its performance tracker and the exchange with a node.
template <typename Handle> struct request_builder
{
    // The node lookup: owner or replica choice. `retrying` tells it that an
    // earlier attempt failed.
    using lookup_function = boost::system::error_code (Handle::*)(const yvo::id & key,
                                                                  chord::carrier_type type,
                                                                  chord::node_info & target, bool retrying);

    static constexpr int max_attempts = 3;

    Handle & handle;
    // The first failed exchange after which the node may hold the request
    // (a connection refused never reached it): a write resent after it may
    // have been applied by that attempt, whatever the last one met.
    boost::system::error_code lost{};
    // The node of an earlier attempt answered that another node owns the
    // entry (an arc, or a result that says so): the request went out again.
    // On a plain link that answer may be an earlier one played back in
    // place of the node's own, after it carried the request out.
    bool redirected = false;

    // At most three attempts: a failed lookup, a failed exchange or a node
    // that says it is not the owner leads to another; any other answer ends
    // the call. A message that must not reach a node twice
    // (protocol::runs_once) is not sent again after a failed exchange: the
    // node may have applied it. Within an attempt of a retried read
    // (handle/read_attempt_scope.hpp) a time-out, of the exchange or of the
    // look-up, ends the call: the read is sent again whole. `reply` holds the last answer, whose bytes
    // the returned buffer keeps alive.
    template <protocol::payload_message Message>
    operation_result get_result(lookup_function lookup, const yvo::id & key, const yvo::uuid & uuid,
                                chord::carrier_type type, const Message & message,
                                chord::chord_message & reply)
    {
        const chord::request_properties properties = handle.properties().snapshot();
        chord::node_info target;
        operation_result last;
        bool retrying = false;
        for (int attempt = 0; attempt < max_attempts; ++attempt, retrying = true) {
            if (auto error = (handle.*lookup)(key, type, target, retrying)) {
                last = {error, {}};
                if (read_attempt_scope::ends_step(error)) return last;
                continue;
            }
            // Numbered 0, as a request sent alone: the exchange gives it an
            // id of its own on the way, and takes only the answer under it.
            auto [error, request, payload_owner] =
                make_carrier_request(key, message, properties, 0, uuid, type);
            if (error) return {error, {}};

            const chord::chord_message carried{std::move(request)};
            auto exchange = handle.send_request(target, carried, reply);
            if (exchange.error) {
                // Whatever went wrong, the next lookup must not trust this node.
                handle.ring().invalidate_node(target.reference);
                if (!lost && !request_never_applied(map_error(exchange.error, yvo_e_origin_system_local)))
                    lost = exchange.error;
                if (protocol::runs_once(Message::number)) return exchange;
                if (read_attempt_scope::ends_step(exchange.error)) return exchange;
                last = std::move(exchange);
                continue;
            }
            reply_translator translator{handle.perf(), handle.ring(), target};
            auto translated = translator(reply, std::move(exchange.data));
            if (!translator.retry) return translated;
            redirected = true;
            last = std::move(translated);
        }
        return last;
    }
};

} // namespace yvo::client
