#pragma once

// The broadcast engine: one control message to every node of a list, all in
// flight before the first wait, each node's answer judged on the event loop
// and the answers folded into one error code (the first failed node in list
// order decides, whatever the order in time).

#include "client/handle/node_client_base.hpp"
#include "client/requests/async_sender.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/node_request_completion.hpp"
#include "client/ring/ring_map.hpp"
#include "network/client.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace yvo::client {

// The completion of one node of a broadcast: its number within the fan-out,
// which the reply must echo, and the tracker of the replies' profiles.
struct node_request_broadcast_completion
    : detail::node_request_completion_routine<node_client_base::async_connection>
{
    node_request_broadcast_completion(async_connection_ptr connection, std::uint64_t client_id,
                                      perf_tracker * replies_tracker)
        : detail::node_request_completion_routine<node_client_base::async_connection>{std::move(connection),
                                                                                      client_id},
          tracker{replies_tracker}
    {
    }

    perf_tracker * tracker;
    // Set when the node answered its own request with a failing status: it
    // refused the command rather than leaving its outcome unknown.
    std::atomic<bool> refused{false};
};

// What one node of a broadcast did with its request: its outcome as the
// wait judged it, and whether the node itself refused the request.
struct broadcast_answer
{
    chord::node_info node;
    error_detail outcome;
    bool refused = false;
};

// Judges one node's answer (on an event-loop thread): a transport failure,
// a wrong client id, the node's own failure, content where none is due, or
// a reply of another kind. The returned code decides whether the connection
// goes back to its pool.
boost::system::error_code judge_broadcast_reply(node_request_broadcast_completion & completion,
                                                const operation_result & outcome);

// The sender of one broadcast; it lives in the operation's frame.
class broadcast_sender
{
  public:
    explicit broadcast_sender(node_client_base & handle) : handle_{handle} {}

    // Sends `message` to every node, numbered 1, 2, 3... in list order,
    // without waiting. On a failure what was sent is abandoned first.
    template <protocol::payload_message Message>
    boost::system::error_code
    spread_requests(const std::vector<chord::node_info> & nodes, const char * label, const Message & message,
                    const chord::request_properties & properties, const shared_buffer & extra_payload = {})
    {
        sender_.reserve(nodes.size());
        std::uint64_t client_id = 1;
        for (const auto & node : nodes) {
            auto [error, request, owner] = make_carrier_request(
                node.reference, message, properties, client_id, yvo::uuid{}, chord::carrier_type::none);
            if (error.failed()) {
                log_creation_failure(node, error);
                sender_.cancel_all();
                return error;
            }
            std::vector<shared_buffer> payloads;
            if (extra_payload) payloads.push_back(extra_payload);
            payloads.push_back(std::move(owner));
            if (const auto sent = run_request(node, label, chord::chord_message{std::move(request)},
                                              std::move(payloads), client_id)) {
                log_connection_failure(node, sent);
                sender_.cancel_all();
                return sent;
            }
            nodes_.push_back(node);
            ++client_id;
        }
        return {};
    }

    // Each node's budget is `timeout_ms`, counted from the start of its own
    // wait; a node not done by then has its connection closed.
    boost::system::error_code wait_for_results(std::int64_t timeout_ms)
    {
        return sender_.wait_for_results(timeout_ms);
    }

    error_detail wait_for_results_detail(std::int64_t timeout_ms)
    {
        return sender_.wait_for_results_detail(timeout_ms);
    }

    // Each node's answer, in list order, waited for as wait_for_results
    // does.
    std::vector<broadcast_answer> wait_for_each_node(std::int64_t timeout_ms);

    // How many nodes were sent their request, also by a spread that failed
    // at a later node: those may have received it before it was abandoned.
    std::size_t sent() const noexcept { return nodes_.size(); }

    void cancel_all() noexcept { sender_.cancel_all(); }

  private:
    boost::system::error_code run_request(const chord::node_info & node, const char * label,
                                          chord::chord_message request, std::vector<shared_buffer> payloads,
                                          std::uint64_t client_id);
    static void log_creation_failure(const chord::node_info & node, const boost::system::error_code & error);
    static void log_connection_failure(const chord::node_info & node,
                                       const boost::system::error_code & error);

    node_client_base & handle_;
    async_sender<node_client_base, node_request_broadcast_completion> sender_;
    // The nodes sent a request and their completions, in list order.
    std::vector<chord::node_info> nodes_;
    std::vector<std::shared_ptr<node_request_broadcast_completion>> completions_;
};

// The run-time type name of a message, which labels its requests.
template <typename Message> const char * message_label()
{
    static const std::string name = typeid(Message).name();
    return name.c_str();
}

// Not connected and never was: yvo_e_not_connected; an empty ring view
// reconnects through the stored endpoints.
yvo_error_t validate_connection(node_client_base & handle);

// The ring map under the ring's exclusive lock.
std::pair<yvo_error_t, chord::map> fetch_ring_map(node_client_base & handle, bool fresh);

// One message to every node of `ring`, waited for with `timeout_ms` each;
// the first failed node's code (a failure to send, mapped with the local
// origin).
template <protocol::payload_message Message>
yvo_error_t broadcast_on_map(node_client_base & handle, const chord::map & ring, const Message & message,
                             std::int64_t timeout_ms, const shared_buffer & extra_payload = {})
{
    const auto properties = handle.properties().snapshot();
    broadcast_sender sender{handle};
    auto outcome = sender.spread_requests(ring.list_nodes(), message_label<Message>(), message, properties,
                                          extra_payload);
    if (outcome.failed()) return map_error(outcome, yvo_e_origin_system_local);
    // A node's own failure keeps the remote origin its judge gave it: a
    // local code would say that nothing reached any node.
    const error_detail first = sender.wait_for_results_detail(timeout_ms);
    return first.code.failed() ? first.error : yvo_e_ok;
}

// The cluster-wide command: handle check, connection check, ring map, then
// the broadcast.
template <protocol::payload_message Message>
yvo_error_t broadcast_to_cluster(node_client_base & handle, const Message & message, std::int64_t timeout_ms)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (const yvo_error_t connected = validate_connection(handle); connected != yvo_e_ok) return connected;
    // Answered done, the change holds on every node there is: the ring is
    // walked afresh, since a node that came back after the handle last
    // walked it is missing from the handle's map and would never learn it.
    const auto [fetched, ring] = fetch_ring_map(handle, true);
    if (fetched != yvo_e_ok) return fetched;
    return broadcast_on_map(handle, ring, message, timeout_ms);
}

// The handle's request time-out.
std::int64_t handle_timeout_ms(node_client_base & handle) noexcept;

} // namespace yvo::client
