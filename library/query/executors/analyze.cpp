#include "query/executors/analyze.hpp"

#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/executors/result_table.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/read_view.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace yvo::query {

boost::system::error_code decode_broken_shards(boost::asio::const_buffer content, broken_shards & out)
{
    const auto truncated = serialization::make_error_code(serialization::error::truncated_input);
    serialization::read_view input{static_cast<const std::uint8_t *>(content.data()), content.size()};
    std::uint64_t count = 0;
    if (const auto error = serialization::codec<std::uint64_t>::decode(input, count)) return error;
    // Each start and each column count takes at least one byte.
    if (count > 10 * static_cast<std::uint64_t>(input.size())) return truncated;
    std::vector<std::uint64_t> starts(count);
    std::vector<std::uint64_t> columns(count);
    for (std::uint64_t & start : starts)
        if (const auto error = serialization::codec<std::uint64_t>::decode(input, start)) return error;
    for (std::uint64_t & column_count : columns)
        if (const auto error = serialization::codec<std::uint64_t>::decode(input, column_count)) return error;
    for (std::size_t shard = 0; shard < count; ++shard) {
        if (columns[shard] > input.size() / 8) return truncated;
        // A start is the 64-bit pattern of a signed millisecond count.
        auto & broken = out[static_cast<std::int64_t>(starts[shard])];
        for (std::uint64_t c = 0; c < columns[shard]; ++c) {
            std::uint64_t index = 0;
            for (int byte = 7; byte >= 0; --byte)
                index = (index << 8) | serialization::front(input)[byte];
            serialization::consume(input, 8);
            broken.insert(static_cast<std::int64_t>(index));
        }
    }
    return {};
}

yvo::timespec shard_offset(std::int64_t start_ms) noexcept
{
    std::int64_t seconds = start_ms / 1000;
    std::int64_t milliseconds = start_ms % 1000;
    if (milliseconds < 0) {
        --seconds;
        milliseconds += 1000;
    }
    return {seconds, milliseconds * 1'000'000};
}

boost::system::error_code analyze_policy::on_success(const client::aliased_batch &,
                                                     const std::vector<chord::chord_carrier_reply> & replies,
                                                     const shared_buffer &)
{
    const std::uint64_t max = static_cast<std::uint64_t>(tables_.size()) * ring_size_;
    for (const auto & reply : replies) {
        const std::uint64_t id = reply.request_id;
        if (id >= max) {
            log::emit(log::level::error, "got wrong internal client ID ({}, max = {})", id, max - 1);
            return kernel::make_error_code(kernel::error::internal_error);
        }
        if (reply.result.error.failed()) return reply.result.error;
        broken_shards decoded;
        if (const auto error = decode_broken_shards(reply.result.content, decoded)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        if (decoded.empty()) {
            log::emit(log::level::debug, "no broken shards for batch client id {}", id);
            continue;
        }
        const std::lock_guard lock{mutex_};
        broken_shards & table = shards_[static_cast<std::size_t>(id / ring_size_)];
        for (auto & [start, columns] : decoded)
            table[start].merge(columns);
    }
    return {};
}

yvo_error_t execute_analyze::execute() const
{
    if (request.transaction == nullptr || !is_complete(*request.transaction) || request.tables == nullptr ||
        request.statement == nullptr)
        return yvo_e_internal_local;
    const table_map & tables = *request.tables;
    if (std::ranges::any_of(tables, [](const auto & entry) { return is_general_table(entry.second); }))
        return yvo_e_not_implemented;
    if (!request.statement->columns.empty()) {
        results.errors.append_error("Only 'ANALYZE * FROM ...' is currently implemented.");
        return yvo_e_not_implemented;
    }

    client::batch_token batch{*request.transaction};
    for (const auto & [table, info] : tables) {
        protocol::ts::analyze message;
        message.table = client::name_bytes(table.name);
        message.info = info.table_columns;
        message.ranges = request.ranges;
        if (const yvo_error_t code = client::prepare_ordered_batch(batch, message); code != yvo_e_ok) {
            results.errors.append_error("Could not prepare batch to analyze table '{}'.", table.name);
            return code;
        }
    }
    analyze_policy policy{tables, batch.transaction.ring.arcs.size()};
    if (const auto grouped =
            client::queue_operations_grouped(batch.ordered_batch, batch, client::on_error_behaviour::stop))
        return client::map_error(grouped, yvo_e_origin_system_local);
    if (const yvo_error_t code =
            client.invalidate_on_error(client::run_requests_grouped(client, batch, policy));
        code != yvo_e_ok)
        return code;

    std::size_t rows = 0;
    for (const broken_shards & table : policy.shards())
        rows += table.size();
    std::size_t at = 0;
    for (const auto & [table, info] : tables) {
        const broken_shards & shards = policy.shards()[at++];
        if (shards.empty()) continue;
        auto & offsets = get_or_add_column(results.native_columns, table, "shard offset",
                                           yvo_query_result_timestamp, rows);
        auto & counts =
            get_or_add_column(results.native_columns, table, "error count", yvo_query_result_int64, rows);
        for (const auto & [start, columns] : shards) {
            append_timestamp_row(offsets, shard_offset(start));
            append_int64_row(counts, static_cast<std::int64_t>(columns.size()));
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
