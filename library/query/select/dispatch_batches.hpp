#pragma once

// Sends the batch tokens of a SELECT and routes every node's replies to the
// policies by the policy index each reply carries. Every token is started
// before the first wait, so the nodes work on all of them at once; the run
// returns only when no request of the statement is pending any more.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/select/batch_load.hpp"

#include <yvo/error.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace yvo::query::detail {

template <typename Policy>
using policy_list = std::vector<std::unique_ptr<Policy>, tbb::scalable_allocator<std::unique_ptr<Policy>>>;

// A failure that must fail the statement: one that comes without severity
// bits would otherwise let it report rows it never asked for.
inline yvo_error_t as_statement_failure(yvo_error_t code) noexcept
{
    return client::is_failure(code) ? code : yvo_e_internal_local;
}

template <typename Policy> struct policy_dispatcher
{
    policy_list<Policy> & policies;

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer)
    {
        const std::size_t count = policies.size();
        if (count == 1) return policies.front()->on_success(batch, replies, buffer);
        for (const auto & reply : replies) {
            if (reply.request_id >= count) {
                log::emit(log::level::error, "policy index out of range: {}/{}", reply.request_id,
                          std::uint64_t{count});
                return kernel::make_error_code(kernel::error::unexpected_value);
            }
        }
        if (replies.size() == 1)
            return policies[static_cast<std::size_t>(replies.front().request_id)]->on_success(batch, replies,
                                                                                              buffer);
        // Each policy gets its own replies, in the node's order.
        std::map<std::uint64_t, std::vector<chord::chord_carrier_reply>> by_policy;
        for (const auto & reply : replies)
            by_policy[reply.request_id].push_back(reply);
        for (const auto & [index, own] : by_policy)
            if (const auto error = policies[static_cast<std::size_t>(index)]->on_success(batch, own, buffer))
                return error;
        return {};
    }
};

template <typename Policy>
using select_sender =
    client::async_sender<client::node_client_base,
                         client::grouped_completion<client::node_client_base, policy_dispatcher<Policy>>>;

// Groups a token's staged requests by owning node.
inline yvo_error_t group_token(client::batch_token & token)
{
    const auto error =
        client::queue_operations_grouped(token.ordered_batch, token, client::on_error_behaviour::stop);
    return error ? as_statement_failure(client::map_error(error, yvo_e_origin_system_local)) : yvo_e_ok;
}

inline yvo_error_t empty_ring_at_dispatch()
{
    log::emit(log::level::error, "could not determine any node in cluster, ring size: {}", std::uint64_t{0});
    return yvo_e_unstable_cluster;
}

// Starts every token with its own sender; does not wait. A start failure
// cancels (and waits for) what was started and is returned.
template <typename Policy>
yvo_error_t parallel_send_batches(client::node_client_base & handle, policy_dispatcher<Policy> & dispatcher,
                                  batch_list & batches, std::size_t prepared,
                                  std::vector<std::unique_ptr<select_sender<Policy>>> & senders)
{
    const auto nodes = batches.front().transaction.ring.list_nodes();
    if (nodes.empty()) return empty_ring_at_dispatch();
    for (std::size_t i = 0; i < prepared; ++i) {
        auto & sender = *senders[i];
        if (const auto error =
                client::run_requests_grouped_on_ring(handle, sender, batches[i], nodes, dispatcher)) {
            for (std::size_t started = 0; started < i; ++started)
                senders[started]->cancel_all();
            return as_statement_failure(client::map_error(error, yvo_e_origin_system_local));
        }
    }
    return yvo_e_ok;
}

// Runs every token and folds the replies into `policies`; 0 or the first
// failure (one token: local origin; several: the first token's failure with
// severity bits, connection origin).
template <typename Policy>
yvo_error_t run_batched_policies(client::node_client_base & handle, policy_list<Policy> & policies,
                                 batch_list & batches)
{
    policy_dispatcher<Policy> dispatcher{policies};
    if (batches.empty()) return yvo_e_ok;

    if (batches.size() == 1) {
        auto & token = batches.front();
        if (const yvo_error_t code = group_token(token)) return code;
        if (token.transaction.ring.list_nodes().empty()) return empty_ring_at_dispatch();
        return client::map_error(client::run_requests_grouped(handle, token, dispatcher),
                                 yvo_e_origin_system_local);
    }

    for (auto & token : batches) {
        if (const yvo_error_t code = group_token(token)) return code;
        client::attach_batch_user_properties(handle, token);
    }
    std::vector<std::unique_ptr<select_sender<Policy>>> senders;
    senders.reserve(batches.size());
    for (std::size_t i = 0; i < batches.size(); ++i)
        senders.push_back(std::make_unique<select_sender<Policy>>());
    if (const yvo_error_t code = parallel_send_batches(handle, dispatcher, batches, batches.size(), senders))
        return code;

    const std::int64_t timeout = handle.grouped_timeout_ms();
    yvo_error_t first = yvo_e_ok;
    for (auto & sender : senders) {
        const yvo_error_t code =
            client::map_error(sender->wait_for_results(timeout), yvo_e_origin_connection);
        if (client::is_failure(code) && !client::is_failure(first)) first = code;
    }
    return first;
}

} // namespace yvo::query::detail
