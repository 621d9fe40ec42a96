#include "client/entries/disk_usage.hpp"

#include "client/entries/ring_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/kernel_error.hpp"
#include "errors/serialization_error.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/ts/disk_usage.hpp"
#include "util/atomic_sum.hpp"

#include <atomic>

namespace yvo::client {

namespace {

// Adds each node's figure to the total; a sum past 2^64 marks the total as
// overflowed instead of wrapping.
struct ts_disk_usage_policy
{
    perf_tracker & tracker;
    std::atomic<std::uint64_t> total{0};

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        for (const auto & reply : replies) {
            record_profile(tracker, reply.result);
            if (reply.result.error.failed()) return reply.result.error;
            if (reply.result.content.size() == 0)
                return serialization::make_error_code(serialization::error::truncated_input);
            serialization::read_view input{static_cast<const std::uint8_t *>(reply.result.content.data()) + 1,
                                           reply.result.content.size() - 1};
            std::uint64_t usage = 0;
            if (const auto error = serialization::decode(input, usage)) return error;
            if (!util::add_unless_overflow(total, usage))
                return kernel::make_error_code(kernel::error::overflow);
        }
        return {};
    }
};

} // namespace

tl::expected<std::uint64_t, yvo_error_t> ts_disk_usage(node_client_base & handle, const alias<> & table,
                                                       const transaction_token & token)
{
    if (!handle.valid()) return tl::unexpected(yvo_e_invalid_handle);
    batch_token batch{token};
    const protocol::ts::disk_usage message{
        {},
        table.name.empty() ? boost::asio::const_buffer{}
                           : boost::asio::const_buffer{table.name.c_str(), table.name.size() + 1}};
    auto [error, payload, owner] = protocol::serialize_as_payload(message);
    if (error) return tl::unexpected(map_error(error, yvo_e_origin_system_local));
    batch.buffers.push_back(std::move(owner));
    if (const yvo_error_t queued = queue_on_every_node(batch, {&payload, 1}, request_numbering::by_node))
        return tl::unexpected(queued);
    ts_disk_usage_policy policy{handle.perf()};
    const auto ran = run_requests_grouped(handle, batch, policy);
    if (ran == kernel::make_error_code(kernel::error::overflow)) return tl::unexpected(yvo_e_overflow);
    if (ran.failed()) return tl::unexpected(map_error(ran, yvo_e_origin_system_local));
    return policy.total.load();
}

} // namespace yvo::client
