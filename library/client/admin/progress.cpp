#include "client/admin/progress.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/broadcast.hpp"
#include "errors/result_code.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include <atomic>

namespace yvo::client {

namespace {

// Adds every node's progress figure; the first failed reply ends a node's
// fold.
struct operation_progress_policy
{
    perf_tracker & tracker;
    std::atomic<std::uint64_t> total{0};

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies & replies,
                                         const shared_buffer &)
    {
        for (const auto & reply : replies) {
            record_profile(tracker, reply.result);
            if (reply.result.error.failed()) return reply.result.error;
            total.fetch_add(reply.result.value, std::memory_order_relaxed);
        }
        return {};
    }
};

template <typename Message> yvo_error_t progress_run_grouped(node_client_base & handle, std::uint64_t & out)
{
    transaction_token transaction;
    const yvo_error_t initialized =
        handle.initialize_token(transaction, yvo::id{}, ring_mapping::cached, uuid_generation::generate);
    if (is_failure(initialized)) return initialized;
    batch_token token{std::move(transaction)};
    std::uint64_t position = 0;
    const yvo_error_t walked = broadcast_message(
        handle, token, Message{}, [&position] { return position++; }, chord::carrier_type::none);
    if (is_failure(walked)) return walked;

    operation_progress_policy policy{handle.perf()};
    // A connection failure also forgets the ring, so that the next call
    // reconnects first. The nodes that answered before a failure stay in
    // the sum.
    const yvo_error_t result = handle.invalidate_on_error(run_requests_grouped(handle, token, policy));
    out = policy.total.load();
    return result;
}

} // namespace

yvo_error_t trim_all_progress(node_client_base & handle, std::uint64_t & out)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    return progress_run_grouped<protocol::control::background_trim_progress>(handle, out);
}

yvo_error_t compact_progress(node_client_base & handle, std::uint64_t & out)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    return progress_run_grouped<protocol::control::compact_progress>(handle, out);
}

yvo_error_t sync_with_master_progress(node_client_base & handle, std::uint64_t & out)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    return progress_run_grouped<protocol::control::sync_with_master_progress>(handle, out);
}

} // namespace yvo::client
