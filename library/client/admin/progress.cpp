#include "client/admin/progress.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/broadcast.hpp"
#include "errors/kernel_error.hpp"
#include "errors/result_code.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "util/atomic_sum.hpp"

#include <atomic>

namespace yvo::client {

namespace {

// Adds every node's progress figure; the first failed reply ends a node's
// fold. A sum past 2^64 - 1 fails with an overflow instead of wrapping to a
// figure that looks like little progress.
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
            if (!util::add_unless_overflow(total, reply.result.value))
                return kernel::make_error_code(kernel::error::overflow);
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
