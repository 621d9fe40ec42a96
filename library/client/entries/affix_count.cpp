#include "client/entries/affix_count.hpp"

#include "client/entries/ring_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/kernel_error.hpp"
#include "errors/network_error.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit.hpp"
#include "log/emit_caught.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <algorithm>

namespace yvo::client {

boost::system::error_code affix_count_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        record_profile(tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        if (reply.request_id >= counts.size()) {
            log::emit(log::level::warning, "client id out of bound for affix_count: {}/{}", reply.request_id,
                      counts.size());
            return kernel::make_error_code(kernel::error::unexpected_value);
        }
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        // A count past 2^64 - 1 fails rather than wrap to a small one.
        std::uint64_t & count = counts[reply.request_id];
        if (__builtin_add_overflow(count, reply.result.value, &count))
            return kernel::make_error_code(kernel::error::overflow);
    }
    return {};
}

yvo_error_t affix_count(node_client_base & handle, const transaction_token & token,
                        protocol::common::affix_kind kind, std::span<const boost::asio::const_buffer> affixes,
                        std::uint64_t max_cardinality, bool flag, bool approximate,
                        std::vector<std::uint64_t> & counts)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    batch_token batch{token};
    std::vector<protocol::opaque_payload> payloads;
    payloads.reserve(affixes.size());
    for (const auto & affix : affixes) {
        const protocol::common::count_by_affix message{affix, static_cast<std::uint8_t>(kind),
                                                       max_cardinality, flag, approximate};
        auto [error, payload, owner] = protocol::serialize_as_payload(message);
        if (error) return map_error(error, yvo_e_origin_system_local);
        batch.buffers.push_back(std::move(owner));
        payloads.push_back(payload);
    }
    if (const yvo_error_t queued = queue_on_every_node(batch, payloads, request_numbering::by_payload))
        return queued;
    std::vector<std::uint64_t> sums(affixes.size(), 0);
    affix_count_batch_policy policy{handle.perf(), {}, sums};
    if (const yvo_error_t run = run_on_every_node(handle, batch, policy)) return run;
    counts = std::move(sums);
    return yvo_e_ok;
}

namespace {

chord::node_info group_node(const chord::map * ring, const aliased_batch & group)
{
    // Every request of a node's group targets the node itself.
    const yvo::id reference = group.requests.empty() ? yvo::id{} : group.requests.front().target;
    if (ring != nullptr)
        for (const auto & node : ring->list_nodes())
            if (node.reference == reference) return node;
    return {reference, {}};
}

bool reported(const affix_removal_report & report, const yvo::id & reference)
{
    const auto is = [&](const chord::node_info & node) { return node.reference == reference; };
    const auto answered = [&](const affix_removal_report::node_answer & a) { return is(a.node); };
    return std::ranges::any_of(report.removed, is) || std::ranges::any_of(report.refused, answered) ||
           std::ranges::any_of(report.unknown, answered);
}

} // namespace

boost::system::error_code
remove_affix_batch_policy::on_success(const aliased_batch & group,
                                      const std::vector<chord::chord_carrier_reply> & replies,
                                      const shared_buffer &)
{
    boost::system::error_code failure;
    for (const auto & reply : replies) {
        record_profile(tracker, reply.result);
        if (reply.result.error.failed()) {
            failure = reply.result.error;
            break;
        }
        if (reply.result.content.size() != 0) {
            failure = make_error_code(network::error::spurious_data);
            break;
        }
    }
    if (report != nullptr) {
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        const auto node = group_node(ring, group);
        const yvo_error_t code = map_error(failure, yvo_e_origin_system_remote);
        // A node that answered in a shape the client cannot read may have
        // removed its entries; one that refused removed none.
        if (!failure)
            report->removed.push_back(node);
        else if (failure == make_error_code(network::error::spurious_data))
            report->unknown.push_back({node, code});
        else
            report->refused.push_back({node, code});
    }
    return failure;
}

void remove_affix_batch_policy::on_unanswered(const aliased_batch & group,
                                              const boost::system::error_code & error) noexcept
{
    if (report == nullptr) return;
    try {
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        const yvo_error_t code = map_error(error, yvo_e_origin_system_local);
        const auto node = group_node(ring, group);
        if (request_never_applied(code))
            report->refused.push_back({node, code});
        else
            report->unknown.push_back({node, code});
    } catch (...) {
        log::emit_caught(log::level::error, "the outcome of a node that did not answer a removal by affix");
    }
}

namespace {

yvo_error_t remove_affix_on_every_node(node_client_base & handle, const transaction_token & token,
                                       protocol::common::affix_kind kind, boost::asio::const_buffer affix,
                                       affix_removal_report * report)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    batch_token batch{token};
    const protocol::common::remove_by_affix message{{}, affix, static_cast<std::uint8_t>(kind)};
    auto [error, payload, owner] = protocol::serialize_as_payload(message);
    if (error) return map_error(error, yvo_e_origin_system_local);
    batch.buffers.push_back(std::move(owner));
    if (const yvo_error_t queued = queue_on_every_node(batch, {&payload, 1}, request_numbering::by_node))
        return queued;
    remove_affix_batch_policy policy{handle.perf(), report, &batch.transaction.ring};
    const yvo_error_t run = map_error(run_requests_grouped(handle, batch, policy), yvo_e_origin_system_local);
    if (report != nullptr && is_failure(run))
        for (const auto & node : batch.transaction.ring.list_nodes())
            if (!reported(*report, node.reference)) report->unknown.push_back({node, run});
    return run;
}

} // namespace

yvo_error_t affix_remove(node_client_base & handle, const transaction_token & token,
                         protocol::common::affix_kind kind, boost::asio::const_buffer affix)
{
    return remove_affix_on_every_node(handle, token, kind, affix, nullptr);
}

namespace {

// With a token of its own, for the ring as it is, without identity.
yvo_error_t remove_affix_on_the_ring(node_client_base & handle, protocol::common::affix_kind kind,
                                     boost::asio::const_buffer affix, affix_removal_report * report)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    transaction_token token;
    if (const yvo_error_t error =
            token.initialize(handle, yvo::id{}, ring_mapping::cached, uuid_generation::none);
        is_failure(error))
        return error;
    return remove_affix_on_every_node(handle, token, kind, affix, report);
}

} // namespace

yvo_error_t affix_remove(node_client_base & handle, protocol::common::affix_kind kind,
                         boost::asio::const_buffer affix, affix_removal_report & report)
{
    report = {};
    return remove_affix_on_the_ring(handle, kind, affix, &report);
}

yvo_error_t affix_remove(node_client_base & handle, protocol::common::affix_kind kind,
                         boost::asio::const_buffer affix)
{
    return remove_affix_on_the_ring(handle, kind, affix, nullptr);
}

} // namespace yvo::client
