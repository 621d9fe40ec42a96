#pragma once

#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"

#include <yvo/error.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::client {

// Queues a prepared batch grouped per owning node into `token`, hands the
// groups to `grouped(token)` (which may add to them), then runs it: a batch
// that cannot be queued fails locally, a failed run remotely.
template <typename Handle, typename Batch, typename Policy, typename Grouped>
requires std::same_as<std::remove_cvref_t<Batch>, aliased_batch>
    yvo_error_t queue_and_run_grouped(Handle & handle, Batch && batch, batch_token & token, Policy & policy,
                                      Grouped && grouped)
{
    if (const auto error =
            queue_operations_grouped(std::forward<Batch>(batch), token, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    grouped(token);
    if (const auto error = run_requests_grouped(handle, token, policy))
        return map_error(error, yvo_e_origin_system_remote);
    return yvo_e_ok;
}

template <typename Handle, typename Batch, typename Policy>
requires std::same_as<std::remove_cvref_t<Batch>, aliased_batch>
    yvo_error_t queue_and_run_grouped(Handle & handle, Batch && batch, batch_token & token, Policy & policy)
{
    return queue_and_run_grouped(handle, std::forward<Batch>(batch), token, policy, [](batch_token &) {});
}

// Splits a prepared batch into tokens of at most `load` requests each, every
// one grouped per owning node and keeping the buffers of its requests. A
// request that cannot be queued fails the whole split (local origin). A
// batch given as an rvalue has its requests moved into the tokens.
template <typename Batch, typename Buffers>
requires std::same_as<std::remove_cvref_t<Batch>, aliased_batch>
    yvo_error_t split_into_tokens(const transaction_token & transaction, Batch && batch,
                                  const Buffers & buffers, std::uint64_t load,
                                  std::vector<std::unique_ptr<batch_token>> & tokens)
{
    constexpr bool moved = !std::is_lvalue_reference_v<Batch>;
    const std::size_t count = batch.size();
    tokens.reserve(tokens.size() + (count + load - 1) / load);
    for (std::size_t first = 0; first < count; first += load) {
        auto token = std::make_unique<batch_token>(transaction);
        const std::size_t last = std::min<std::size_t>(count, first + load);
        for (std::size_t i = first; i < last; ++i) {
            const auto error = [&] {
                if constexpr (moved)
                    return queue_operation_grouped(std::move(batch.aliases[i]), std::move(batch.requests[i]),
                                                   *token, load);
                else
                    return queue_operation_grouped(batch.aliases[i], batch.requests[i], *token, load);
            }();
            if (error) return map_error(error, yvo_e_origin_system_local);
            token->buffers.push_back(buffers[i]);
        }
        tokens.push_back(std::move(token));
    }
    return yvo_e_ok;
}

namespace detail {

// The first failure of the senders' waits, in turn (connection origin).
template <typename Senders, typename Wait>
yvo_error_t first_sender_failure(Senders & senders, const Wait & wait)
{
    yvo_error_t first = yvo_e_ok;
    for (auto & sender : senders) {
        const yvo_error_t code = map_error(wait(*sender), yvo_e_origin_connection);
        if (is_failure(code) && !is_failure(first)) first = code;
    }
    return first;
}

} // namespace detail

// Waits for every sender in turn, each node at most `timeout` from the start
// of its own wait; the first failure is the outcome (connection origin).
template <typename Senders> yvo_error_t wait_for_every_sender(Senders & senders, std::int64_t timeout)
{
    return detail::first_sender_failure(
        senders, [timeout](auto & sender) { return sender.wait_for_results(timeout); });
}

// The same with one deadline for every node of every sender, taken before
// the first request went out: a read's batches are in flight together, so a
// late node costs the read one time-out, not one per batch it holds, and the
// wait for a free connection to it counts too.
template <typename Senders, typename Deadline>
yvo_error_t wait_for_every_sender_until(Senders & senders, Deadline deadline)
{
    return detail::first_sender_failure(
        senders, [deadline](auto & sender) { return sender.wait_for_results_until(deadline); });
}

} // namespace yvo::client
