#include "client/readers/ts_aggregate_column.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/broadcast.hpp"
#include "errors/chord_error.hpp"
#include "errors/result_code.hpp"
#include "kernel/aggregators/aggregator.hpp"
#include "log/emit.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"
#include "serialization/protocol/ts/column_aggregates.hpp"

#include <algorithm>
#include <initializer_list>

namespace yvo::client {

namespace {

// A count more than ten times the bytes after it cannot be real.
boost::system::error_code decode_partial_results(serialization::read_view content,
                                                 std::vector<aggregation::partial_result> & results)
{
    std::uint64_t count = 0;
    if (auto error = serialization::codec<std::uint64_t>::decode(content, count)) return error;
    if (count / 10 + (count % 10 != 0 ? 1 : 0) > content.size()) return serialization::truncated();
    results.resize(static_cast<std::size_t>(count));
    for (auto & result : results)
        if (auto error = serialization::codec<aggregation::partial_result>::decode(content, result))
            return error;
    return {};
}

aggregation::partial_result merge_for(aggregation_type type, const aggregation::partial_result & left,
                                      const aggregation::partial_result & right)
{
    return aggregation::merge_results(aggregation::make_aggregator(type), left, right);
}

bool accepts(std::initializer_list<int> accepted, aggregation_type type) noexcept
{
    return std::ranges::find(accepted, static_cast<int>(type)) != accepted.end();
}

// Blob and string stand in for each other; nothing else does.
bool compatible(kernel::column_type expected, kernel::column_type actual) noexcept
{
    using enum kernel::column_type;
    const auto is_bytes = [](kernel::column_type type) { return type == blob || type == string; };
    return expected == actual || (is_bytes(expected) && is_bytes(actual));
}

template <typename Message>
tl::expected<std::vector<aggregation::partial_result>, yvo_error_t>
ts_aggregate_partial(node_client_base & handle, const transaction_token & token, const yvo::alias<> & table,
                     std::string_view column, kernel::column_type expected,
                     std::span<const aggregation::request> requests)
{
    if (!handle.valid()) return tl::unexpected{yvo_e_invalid_handle};
    const auto found = handle.ts_get_column_info(table, column);
    if (is_failure(found.error)) return tl::unexpected{found.error};
    if (!compatible(expected, found.type)) return tl::unexpected{yvo_e_incompatible_type};
    if (!validate_aggregations(found.type, requests)) return tl::unexpected{yvo_e_not_implemented};

    Message message;
    message.table = name_bytes(table.name);
    message.shard_size = static_cast<std::uint64_t>(found.shard_size.count());
    message.column_index = found.index;
    message.aggregations.assign(requests.begin(), requests.end());
    ts_aggregate_batch_policy policy{&handle.perf(), requests};

    // The token's ring snapshot, not the handle's current map, names the
    // nodes: an empty snapshot is an unstable cluster, never N empty results.
    batch_token batch{token};
    std::uint64_t position = 0;
    if (const auto error = broadcast_message_on(
            token.ring, batch, message, [&position] { return position++; }, chord::carrier_type::none))
        return tl::unexpected{error};
    if (const auto error = handle.invalidate_on_error(run_requests_grouped(handle, batch, policy)))
        return tl::unexpected{error};
    return std::move(policy.results);
}

} // namespace

boost::system::error_code ts_aggregate_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        if (tracker != nullptr) record_profile(*tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        std::vector<aggregation::partial_result> received;
        const serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = decode_partial_results(content, received)) {
            log::emit(log::level::error, "could not deserialize reply: {}", error.message());
            return error;
        }
        if (received.size() != requests.size()) {
            log::emit(log::level::error, "wrong result size: {} instead of {}", received.size(),
                      requests.size());
            return chord::make_error_code(chord::error::unexpected_reply);
        }
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        for (std::size_t i = 0; i < requests.size(); ++i)
            results[i] = merge_for(requests[i].type, results[i], received[i]);
    }
    return {};
}

bool validate_aggregations(kernel::column_type type, std::span<const aggregation::request> requests) noexcept
{
    using enum kernel::column_type;
    return std::ranges::all_of(requests, [type](const aggregation::request & request) {
        switch (type) {
        case double_:
        case int64:
            return true;
        case blob:
        case string:
        case symbol:
            return accepts({0, 1, 8, 21, 22, 29, 38, 39, 43, 46, 47}, request.type);
        case timestamp:
            return accepts({0, 1, 2, 3, 8, 16, 17, 21, 22, 29, 38, 39, 43, 46, 47, 48, 49, 50, 51},
                           request.type);
        default:
            return false;
        }
    });
}

tl::expected<std::vector<aggregation::partial_result>, yvo_error_t>
ts_aggregate_column(node_client_base & handle, const transaction_token & token, const yvo::alias<> & table,
                    std::string_view column, kernel::column_type type,
                    std::span<const aggregation::request> requests)
{
    using enum kernel::column_type;
    switch (type) {
    case double_:
        return ts_aggregate_partial<protocol::ts::double_aggregate>(handle, token, table, column, type,
                                                                    requests);
    case blob:
    case string:
        return ts_aggregate_partial<protocol::ts::blob_aggregate>(handle, token, table, column, type,
                                                                  requests);
    case int64:
    case symbol:
        return ts_aggregate_partial<protocol::ts::int64_aggregate>(handle, token, table, column, type,
                                                                   requests);
    case timestamp:
        return ts_aggregate_partial<protocol::ts::timestamp_aggregate>(handle, token, table, column, type,
                                                                       requests);
    default:
        return tl::unexpected{yvo_e_internal_local};
    }
}

} // namespace yvo::client
