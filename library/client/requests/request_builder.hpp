#pragma once

#include "client/handle/read_attempt_scope.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_translator.hpp"
#include "client/ring/node_info_text.hpp"
#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit.hpp"
#include "serialization/chord/runs_once.hpp"

#include <algorithm>
#include <optional>
#include <vector>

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
    // A request that runs once, on a plain link, was not sent again after a
    // node answered that another node owns the entry: the ring still named
    // that node the owner, or could not be asked. The node may have carried
    // the request out, its answer an earlier one played back; the call ends
    // as an unexpected reply.
    bool unconfirmed_redirect = false;

    // At most three attempts: a failed lookup, a failed exchange or a node
    // that says it is not the owner leads to another; any other answer ends
    // the call. A message that must not reach a node twice
    // (protocol::runs_once) is not sent again after a failed exchange: the
    // node may have applied it. On a plain link it is not sent again to a
    // node that answered that another one owns the entry either: it goes on
    // only to the other owner the ring then names, the ring agreeing that
    // the entry moved (unconfirmed_redirect). Within an attempt of a retried read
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
        redirect_check check{protocol::runs_once(Message::number) && !handle.replies_enciphered()};
        for (int attempt = 0; attempt < max_attempts; ++attempt, retrying = true) {
            if (auto error = (handle.*lookup)(key, type, target, retrying)) {
                last = {error, {}};
                if (read_attempt_scope::ends_step(error)) return last;
                continue;
            }
            if (!check.may_send_to(target)) return unconfirmed(target, std::move(last), true);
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
            reply_translator translator{handle.perf(), handle.ring(), target, key};
            auto translated = translator(reply, std::move(exchange.data));
            if (!translator.retry) return translated;
            redirected = true;
            check.sent_on_by(target);
            last = std::move(translated);
        }
        if (check.pending()) return unconfirmed(target, std::move(last), false);
        return last;
    }

  private:
    // The nodes that answered a request that runs once, on a plain link,
    // that another node owns its entry, and whether the ring has since named
    // another owner.
    struct redirect_check
    {
        bool checked;
        std::vector<yvo::id> disowning{};
        bool confirmed = true;

        bool may_send_to(const chord::node_info & node)
        {
            if (!checked || disowning.empty()) return true;
            if (std::ranges::find(disowning, node.reference) != disowning.end()) return false;
            confirmed = true;
            return true;
        }
        void sent_on_by(const chord::node_info & node)
        {
            if (!checked) return;
            disowning.push_back(node.reference);
            confirmed = false;
        }
        bool pending() const noexcept { return checked && !confirmed; }
    };

    // `named_again`: the ring named `node` the owner again; else no other
    // owner took the request before the attempts ran out.
    operation_result unconfirmed(const chord::node_info & node, operation_result last, bool named_again)
    {
        unconfirmed_redirect = true;
        log::emit(log::level::warning,
                  "a request that runs once was not sent again after node {} answered that another node "
                  "owns its entry: {}",
                  boost::asio::ip::to_string(node.endpoint),
                  named_again ? "the ring names that node the owner" : "no other owner took it");
        return {make_error_code(chord::error::unexpected_reply), std::move(last.data)};
    }
};

} // namespace yvo::client
