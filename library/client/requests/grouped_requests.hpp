#pragma once

// Grouped runs: the requests of a batch token, sorted by owning node, go to
// every node that has work in one batched request each, all nodes at once;
// each node's replies are folded by a policy and one error code comes back.
// The runs neither retry nor refresh the ring: the token's snapshot routes
// everything, and the caller decides what a failure means.
//
// Beyond what async_sender.hpp lists, a handle provides:
//   send_request(node, message, reply)  the synchronous single-node exchange
//   grouped_timeout_ms()                the wait budget of each node
//   properties(), perf(), node_shuffle()

#include "client/requests/async_sender.hpp"
#include "client/requests/batch_policies.hpp"
#include "errors/chord_error.hpp"
#include "log/emit.hpp"
#include "network/fanned_request.hpp"
#include "serialization/chord/carrier_codec.hpp"
#include "util/packed_blocks.hpp"
#include "util/shared_buffer.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace yvo::client {

inline constexpr const char * grouped_requests_context = "grouped requests on ring";

namespace detail {

// Shared by every copy of a node's task: when the last copy goes without the
// task having run, the completion is settled as cancelled.
template <typename Completion> struct settle_unless_run
{
    explicit settle_unless_run(std::shared_ptr<Completion> node) : completion{std::move(node)} {}
    settle_unless_run(const settle_unless_run &) = delete;
    settle_unless_run & operator=(const settle_unless_run &) = delete;
    ~settle_unless_run()
    {
        if (!ran)
            completion->settle(make_error_code(boost::system::errc::operation_canceled),
                               yvo_e_origin_system_local);
    }

    std::shared_ptr<Completion> completion;
    bool ran = false;
};

} // namespace detail

// A batched message holding a copy of the group's requests.
inline chord::chord_message batched_message(const aliased_batch & group)
{
    return chord::chord_message{std::in_place_type<std::vector<chord::chord_carrier_request>>,
                                group.requests.begin(), group.requests.end()};
}

// A group's batched message, and the bytes its requests' properties were
// encoded into (null when none were made as the group went): the message
// refers to them until it has been sent.
struct sent_batch
{
    chord::chord_message message;
    shared_buffer properties;
};

namespace detail {

// Each request's properties made by `make`, encoded at once into one buffer
// that the message's copies of the requests refer to: one map is alive at a
// time instead of one a request, and the bytes are what the map's encoding
// gives.
inline shared_buffer encode_made_properties(aliased_batch & group, const properties_maker & make,
                                            std::vector<chord::chord_carrier_request> & requests)
{
    using carrier_codec = serialization::codec<chord::chord_carrier_request>;
    util::packed_blocks blocks{group.requests.size()};
    for (std::size_t i = 0; i < group.requests.size(); ++i) {
        auto & request = group.requests[i];
        chord::request_properties properties = std::move(request.properties);
        request.properties.clear();
        make(request, group.aliases[i], properties);
        carrier_codec::write_properties(blocks.append(carrier_codec::properties_size(properties)),
                                        request.properties_version, properties);
        requests.emplace_back(request);
    }
    auto owner = blocks.share();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const slice block = blocks.block(i);
        requests[i].encoded_properties = {block.data(), block.size()};
    }
    return owner;
}

} // namespace detail

// The same for the one sending of a group: the requests' properties move
// into the message, and the group keeps what the replies' handling reads
// (targets, payload kinds, identities, aliases). A push gives each shard's
// request properties of its own, which would otherwise be held twice while
// the exchange is out; with `make`, they are made here, as the group goes,
// and travel as the bytes they encode to.
inline sent_batch sent_batched_message(aliased_batch & group, const properties_maker & make = {})
{
    std::vector<chord::chord_carrier_request> requests;
    requests.reserve(group.requests.size());
    shared_buffer properties;
    if (make) {
        properties = detail::encode_made_properties(group, make, requests);
    } else {
        for (auto & request : group.requests) {
            chord::request_properties moved = std::move(request.properties);
            request.properties.clear();
            requests.emplace_back(request).properties = std::move(moved);
        }
    }
    return {chord::chord_message{std::in_place_type<std::vector<chord::chord_carrier_request>>,
                                 std::move(requests)},
            std::move(properties)};
}

// Attaches the handle's user properties to every grouped request, when there
// are any. A token whose requests' properties are made as they are sent
// (make_properties) gets the handle's there, beside the requests' own,
// which a copy attached here would replace.
template <typename Handle> void attach_batch_user_properties(Handle & handle, batch_token & token)
{
    if (token.make_properties) return;
    auto & properties = handle.properties();
    if (!properties.enabled()) return;
    const auto snapshot = properties.snapshot();
    if (!snapshot.empty()) token.set_batch_user_properties(snapshot);
}

// One node, synchronously on the caller's thread. On success the node's
// group is left empty.
template <typename Handle, typename Policy>
boost::system::error_code run_requests_grouped_on_single_node(Handle & handle, batch_token & token,
                                                              const chord::node_info & node, Policy & policy)
{
    aliased_batch * group = token.group_of(node.reference);
    if (group == nullptr) return {};

    chord::chord_message reply;
    // The message refers to `batch.properties` until the exchange is over.
    auto batch = sent_batched_message(*group, token.make_properties);
    const auto sent = handle.send_request(node, std::move(batch.message), reply);
    if (sent.error.failed()) {
        note_unanswered(policy, *group, sent.error);
        fail_group(policy, *group, map_error(sent.error, yvo_e_origin_system_local));
        return sent.error;
    }
    if (const auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply)) {
        if (replies->size() != group->size()) {
            log::emit(log::level::error, "got a reply count of {} and expected a count of {}",
                      replies->size(), group->size());
            const auto error = make_error_code(chord::error::unexpected_reply);
            note_unanswered(policy, *group, error);
            fail_group(policy, *group, yvo_e_invalid_reply);
            return error;
        }
        if (const auto error = policy.on_success(*group, *replies, sent.data)) {
            fail_group(policy, *group, map_error(error, yvo_e_origin_system_local));
            return error;
        }
        group->clear();
        return {};
    }

    log::emit(log::level::error, "error did not get a batched carrier reply");
    if (const auto * single = std::get_if<chord::chord_carrier_reply>(&reply)) {
        const auto detail = detail::single_reply_to_group(group->size(), *single);
        note_unanswered(policy, *group, make_error_code(chord::error::unexpected_reply));
        fail_all(policy, detail.error);
        return detail.code;
    }
    if (const protocol::result * result = std::get_if<protocol::result>(&reply)) {
        const auto detail = analyze_unexpected_protocol_result(*result);
        note_unanswered(policy, *group, detail.code);
        fail_all(policy, detail.error);
        return detail.code;
    }
    const auto error = make_error_code(chord::error::unexpected_reply);
    note_unanswered(policy, *group, error);
    fail_all(policy, yvo_e_invalid_reply);
    return error;
}

// Every listed node that has a group gets its exchange started, a group of
// at most `handle.requests_sent_inline()` requests at once on the caller's
// thread and a larger one on the handle's pool; does not wait. A node
// without a connection cancels what was started (and waits for it) and ends
// the run with that error.
template <typename Handle, typename Policy, typename Completion>
boost::system::error_code
run_requests_grouped_on_ring(Handle & handle, async_sender<Handle, Completion> & sender, batch_token & token,
                             const std::vector<chord::node_info> & nodes, Policy & policy)
{
    sender.reserve(nodes.size());
    for (const auto & node : nodes) {
        aliased_batch * group = token.group_of(node.reference);
        if (group == nullptr) continue;

        auto [error, connection] = handle.async_client(node.endpoint, grouped_requests_context);
        if (error.failed()) {
            sender.cancel_all();
            fail_all(policy, map_error(error, yvo_e_origin_system_local));
            return error;
        }
        auto completion = std::allocate_shared<Completion>(tbb::scalable_allocator<Completion>{},
                                                           std::move(connection), 0, &policy, group);
        sender.add(completion);
        // Every way out of sending leaves the completion with an outcome, so
        // that the wait always ends.
        const auto send =
            [&handle, completion, group, &make = token.make_properties](
                const typename async_sender<Handle, Completion>::query_pointer & query) noexcept {
                try {
                    auto batch = sent_batched_message(*group, make);
                    async_sender<Handle, Completion>::run_request(
                        handle, completion, query, std::move(batch.message), std::move(batch.properties));
                } catch (...) {
                    completion->settle(detail::task_failure(std::current_exception()),
                                       yvo_e_origin_system_local);
                }
            };
        try {
            // The query holds the one copy of the payloads' list that the
            // exchange keeps.
            auto query = async_sender<Handle, Completion>::make_query(completion, token.buffers);
            if (group->size() <= handle.requests_sent_inline()) {
                send(query);
                continue;
            }
            // A task released without running (its pool going away) still
            // settles its completion when the last copy of it goes, so that
            // the wait never hangs on it.
            auto unrun = std::make_shared<detail::settle_unless_run<Completion>>(completion);
            handle.dispatch([send, query = std::move(query), unrun]() noexcept {
                unrun->ran = true;
                send(query);
            });
        } catch (...) {
            // No task will settle this node: it fails here, and the run with it.
            const auto error = detail::task_failure(std::current_exception());
            completion->settle(error, yvo_e_origin_system_local);
            sender.cancel_all();
            fail_all(policy, map_error(error, yvo_e_origin_system_local));
            return error;
        }
    }
    return {};
}

// Every listed node has a small group (at most `handle.requests_sent_inline()`
// requests), and the handle exchanges with several nodes from the caller's
// thread: each node's message goes out before the first reply is read, and
// the replies are folded here, as the event loops would fold them, with the
// first failure in the nodes' order as the run's. A statement's few requests
// to each node of a small ring then cost no thread's wake-up: the caller
// sleeps on the nodes' sockets themselves.
template <typename Handle>
concept exchanges_from_caller = requires(Handle & handle, std::span<const chord::node_info> nodes,
                                         std::span<network::fanned_request> exchanges)
{
    handle.send_requests(nodes, exchanges);
};

template <typename Handle>
bool small_groups_only(const Handle & handle, const batch_token & token,
                       const std::vector<chord::node_info> & nodes)
{
    return std::all_of(nodes.begin(), nodes.end(), [&](const chord::node_info & node) {
        const aliased_batch * group = token.group_of(node.reference);
        return group != nullptr && group->size() <= handle.requests_sent_inline();
    });
}

template <typename Handle, typename Policy>
boost::system::error_code run_requests_grouped_from_caller(Handle & handle, batch_token & token,
                                                           const std::vector<chord::node_info> & nodes,
                                                           Policy & policy)
{
    // The messages refer to their batches' properties until the exchanges
    // are over.
    std::vector<sent_batch> batches;
    batches.reserve(nodes.size());
    std::vector<chord::chord_message> replies(nodes.size());
    std::vector<network::fanned_request> exchanges(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        batches.push_back(sent_batched_message(*token.group_of(nodes[i].reference), token.make_properties));
        exchanges[i].endpoint = nodes[i].endpoint;
        exchanges[i].request = &batches.back().message;
        exchanges[i].reply = &replies[i];
    }
    handle.send_requests(nodes, exchanges);
    boost::system::error_code first;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto outcome = detail::fold_node_exchange(policy, *token.group_of(nodes[i].reference),
                                                        exchanges[i].result, replies[i], false);
        if (outcome.code.failed() && !first.failed()) first = outcome.code;
    }
    return first;
}

// The completion type of a run with `Policy` on `Handle`'s connections.
template <typename Handle, typename Policy>
using grouped_completion = node_request_batch_completion<Policy, typename Handle::async_connection>;

// Runs the given nodes: the one node of a ring of one directly, several at
// once in a random order. On a larger ring, the nodes that have a group, all
// with small groups, are served from the caller's thread: a statement's
// look-up of one table (its owner alone) or its read of every node then
// wakes no event-loop thread, and a node's failure is folded as the event
// loops fold it (its group left as it is for a caller that sends again).
template <typename Handle, typename Policy>
boost::system::error_code run_grouped_on_nodes(Handle & handle, batch_token & token,
                                               std::vector<chord::node_info> nodes, Policy & policy)
{
    if (nodes.size() == 1) return run_requests_grouped_on_single_node(handle, token, nodes.front(), policy);
    std::shuffle(nodes.begin(), nodes.end(), handle.node_shuffle());
    if constexpr (exchanges_from_caller<Handle>) {
        std::erase_if(nodes, [&token](const chord::node_info & node) {
            return token.group_of(node.reference) == nullptr;
        });
        if (small_groups_only(handle, token, nodes))
            return run_requests_grouped_from_caller(handle, token, nodes, policy);
    }
    async_sender<Handle, grouped_completion<Handle, Policy>> sender;
    if (const auto error = run_requests_grouped_on_ring(handle, sender, token, nodes, policy)) return error;
    return sender.wait_for_results(handle.grouped_timeout_ms());
}

// The whole run. An empty ring snapshot with nothing queued sends nothing
// and succeeds. Requests queued for a node that the snapshot does not list
// would never be sent: the run fails as an unstable ring instead of
// succeeding without them.
template <typename Handle, typename Policy>
boost::system::error_code run_requests_grouped(Handle & handle, batch_token & token, Policy & policy)
{
    auto nodes = token.transaction.ring.list_nodes();
    for (const auto & [id, group] : token.groups) {
        if (group.empty()) continue;
        const bool listed = std::any_of(nodes.begin(), nodes.end(), [&id](const chord::node_info & node) {
            return node.reference == id;
        });
        if (!listed) {
            log::emit(log::level::error, "a batch of {} requests has no node of the ring to go to",
                      group.size());
            return make_error_code(chord::error::unstable_ring);
        }
    }
    if (nodes.empty()) return {};
    attach_batch_user_properties(handle, token);
    return run_grouped_on_nodes(handle, token, std::move(nodes), policy);
}

} // namespace yvo::client
