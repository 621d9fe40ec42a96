#pragma once

// Batches of flat-interface operations run on a handle: `run_batch` groups
// them per owning node and runs every node at once, each operation getting
// its own outcome; `run_transaction` runs them one after the other under one
// transaction and commits or rolls back.
//
// A handle provides, beyond transaction.hpp's needs:
//   valid()                                             the validity word test
//   initialize_token(token, id, mapping, generation)    transaction_token::initialize

#include "client/requests/batch_queuing.hpp"
#include "client/requests/operation_payload.hpp"
#include "client/requests/transaction.hpp"
#include "client/requests/transaction_operation.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace yvo::client {

// (operations that succeeded, the error that stopped the batch before
// anything was sent).
using batch_result = std::pair<std::uint64_t, yvo_error_t>;

template <typename Handle> batch_result run_batch(Handle * handle, std::span<yvo_operation_t> ops)
{
    update_results(ops, yvo_e_skipped);
    if (handle == nullptr || !handle->valid()) return {0, yvo_e_invalid_handle};

    transaction_token token;
    if (const auto error =
            handle->initialize_token(token, yvo::id{}, ring_mapping::cached, uuid_generation::none))
        return {0, error};
    batch_token batch{std::move(token)};
    if (const auto error = queue_operations_grouped(ops, chord::carrier_type::operation_batch, batch,
                                                    on_error_behaviour::skip))
        return {0, map_error(error, yvo_e_origin_system_local)};

    auto nodes = batch.transaction.ring.list_nodes();
    if (!nodes.empty()) {
        attach_batch_user_properties(*handle, batch);
        update_results_batch_policy policy{handle->perf(), handle->objects(), ops};
        // The outcome of each node is in its operations.
        (void)run_grouped_on_nodes(*handle, batch, std::move(nodes), policy);
    }

    std::uint64_t succeeded = 0;
    for (const auto & op : ops)
        succeeded += op.error == yvo_e_ok || op.error == yvo_e_ok_created ? 1 : 0;
    return {succeeded, yvo_e_ok};
}

// The sequential part of a transaction: the token's ordered batch holds the
// operations' requests in order.
template <typename Handle>
yvo_error_t run_transaction_ordered(Handle & handle, std::span<yvo_operation_t> ops, batch_token & batch,
                                    std::size_t & failed_index)
{
    failed_index = 0;
    transaction<Handle> tx{handle, batch.transaction};
    auto & ordered = batch.ordered_batch;
    std::size_t i = 0;
    for (std::size_t j = 0; j < ops.size(); ++j) {
        // The requests of operation j are those that carry its index.
        const std::size_t first = i;
        while (i < ordered.size() && ordered.requests[i].request_id == j)
            ++i;
        const auto outcome = run_transaction_operation(handle, tx, ops[j], ordered, first, i - first);
        if (!is_failure(outcome)) continue;
        failed_index = j;
        for (auto & later : ops.subspan(j + 1))
            later.error = yvo_e_skipped;
        ordered.clear();
        return tx.finalize(outcome);
    }
    ordered.clear();
    return tx.finalize(yvo_e_ok);
}

template <typename Handle>
yvo_error_t run_transaction(Handle & handle, std::span<yvo_operation_t> ops, std::size_t & failed_index)
{
    failed_index = 0;
    if (ops.empty()) return yvo_e_ok;
    update_results(ops, yvo_e_skipped);
    const auto first = get_alias(ops.front());
    if (first.name.empty()) {
        ops.front().error = yvo_e_invalid_argument;
        return yvo_e_invalid_argument;
    }
    transaction_token token;
    if (const auto error =
            handle.initialize_token(token, first.id, ring_mapping::fresh, uuid_generation::generate))
        return error;
    batch_token batch{std::move(token)};
    if (const auto error = queue_operations_ordered(ops, chord::carrier_type::transactional, batch,
                                                    on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    return run_transaction_ordered(handle, ops, batch, failed_index);
}

// Runs a prepared token's ordered batch grouped per owning node.
template <typename Handle, typename Policy>
yvo_error_t run_batch_in_transaction(Handle & handle, batch_token & batch, Policy & policy)
{
    if (const auto error = queue_operations_grouped(batch.ordered_batch, batch, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    const auto error = run_requests_grouped(handle, batch, policy);
    return error.failed() ? map_error(error, yvo_e_origin_system_local) : yvo_e_ok;
}

} // namespace yvo::client
