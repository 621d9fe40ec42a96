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

// Classifies the reply and logs what the caller cannot act upon. A valid arc
// in the reply is stored in the ring view (under its exclusive lock).
translated_reply classify_reply(node_client_ring_thread_safe & ring, const chord::node_info & asked,
                                const chord::chord_message & reply);

// Turns the reply of one node to a carrier request into an outcome, keeping
// the ring view and the performance tracker up to date; `retry` tells the
// request builder that the ring view was stale.
template <typename Tracker> struct reply_translator
{
    Tracker & tracker;
    node_client_ring_thread_safe & ring;
    const chord::node_info & node;
    bool retry = false;

    // `data` holds the received bytes the reply refers to.
    operation_result operator()(const chord::chord_message & reply, shared_buffer data)
    {
        if (const auto * result = std::get_if<protocol::result>(&reply)) record_profile(tracker, *result);
        const auto translated = classify_reply(ring, node, reply);
        if (translated.forget_node) ring.invalidate_node(node.reference);
        retry = translated.retry;
        return {translated.error, std::move(data)};
    }
};

template <typename Tracker>
reply_translator(Tracker &, node_client_ring_thread_safe &, const chord::node_info &)
    -> reply_translator<Tracker>;

} // namespace yvo::client
