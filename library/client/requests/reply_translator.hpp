#pragma once

#include "client/requests/reply_analysis.hpp"
#include "client/ring/node_client_ring.hpp"
#include "network/completion.hpp"
#include "serialization/chord/chord_message.hpp"

namespace yvo::client {

// What a reply to a carrier request means, before any profile is recorded.
struct translated_reply
{
    boost::system::error_code error;
    // The asked node's arc must be forgotten.
    bool forget_node = false;
    // Another attempt may succeed (the ring view was stale).
    bool retry = false;
};

// Whether `arc`, the answer of the node `asked` to a request about `target`,
// gives that very node the target: a node that says another one owns the
// target answers with an arc that does not make it the owner, so this one
// answers another request (a ping's or a look-up's arc, played back on a
// plain link after the node carried the request out).
bool names_asked_node_owner(const chord::node_info & asked, const yvo::id & target,
                            const chord::arc & arc) noexcept;

// Classifies the reply to a request about `target` and logs what the caller
// cannot act upon. A valid arc in the reply is stored in the ring view
// (under its exclusive lock), unless it gives the asked node the target: an
// unexpected reply, after which the request is not sent again.
translated_reply classify_reply(node_client_ring_thread_safe & ring, const chord::node_info & asked,
                                const yvo::id & target, const chord::chord_message & reply);

// Turns the reply of one node to a carrier request into an outcome, keeping
// the ring view and the performance tracker up to date; `retry` tells the
// request builder that the ring view was stale.
template <typename Tracker> struct reply_translator
{
    Tracker & tracker;
    node_client_ring_thread_safe & ring;
    const chord::node_info & node;
    // The entry the request is about.
    const yvo::id & target;
    bool retry = false;

    // `data` holds the received bytes the reply refers to.
    operation_result operator()(const chord::chord_message & reply, shared_buffer data)
    {
        if (const auto * result = std::get_if<protocol::result>(&reply)) record_profile(tracker, *result);
        const auto translated = classify_reply(ring, node, target, reply);
        if (translated.forget_node) ring.invalidate_node(node.reference);
        retry = translated.retry;
        return {translated.error, std::move(data)};
    }
};

template <typename Tracker>
reply_translator(Tracker &, node_client_ring_thread_safe &, const chord::node_info &, const yvo::id &)
    -> reply_translator<Tracker>;

} // namespace yvo::client
