#pragma once

#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"

#include <yvo/error.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace yvo::client {

// Queues a prepared batch grouped per owning node into `token`, then runs it:
// a batch that cannot be queued fails locally, a failed run remotely.
template <typename Handle, typename Policy>
yvo_error_t queue_and_run_grouped(Handle & handle, const aliased_batch & batch, batch_token & token,
                                  Policy & policy)
{
    if (const auto error = queue_operations_grouped(batch, token, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    if (const auto error = run_requests_grouped(handle, token, policy))
        return map_error(error, yvo_e_origin_system_remote);
    return yvo_e_ok;
}

// Splits a prepared batch into tokens of at most `load` requests each, every
// one grouped per owning node and keeping the buffers of its requests. A
// request that cannot be queued fails the whole split (local origin).
template <typename Buffers>
yvo_error_t split_into_tokens(const transaction_token & transaction, const aliased_batch & batch,
                              const Buffers & buffers, std::uint64_t load,
                              std::vector<std::unique_ptr<batch_token>> & tokens)
{
    const std::size_t count = batch.size();
    tokens.reserve(tokens.size() + (count + load - 1) / load);
    for (std::size_t first = 0; first < count; first += load) {
        auto token = std::make_unique<batch_token>(transaction);
        const std::size_t last = std::min<std::size_t>(count, first + load);
        for (std::size_t i = first; i < last; ++i) {
            if (const auto error = queue_operation_grouped(batch.aliases[i], batch.requests[i], *token, load))
                return map_error(error, yvo_e_origin_system_local);
            token->buffers.push_back(buffers[i]);
        }
        tokens.push_back(std::move(token));
    }
    return yvo_e_ok;
}

// Waits for every sender in turn; the first failure is the outcome
// (connection origin).
template <typename Senders> yvo_error_t wait_for_every_sender(Senders & senders, std::int64_t timeout)
{
    yvo_error_t first = yvo_e_ok;
    for (auto & sender : senders) {
        const yvo_error_t code = map_error(sender->wait_for_results(timeout), yvo_e_origin_connection);
        if (is_failure(code) && !is_failure(first)) first = code;
    }
    return first;
}

} // namespace yvo::client
