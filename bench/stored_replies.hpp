#pragma once

// The replies test nodes give a select and a bulk read of whole columns,
// written beforehand from the rows each node stores, for benchmarks that set
// them as the nodes' replay answers (node/faults.hpp): the client is then
// timed as if the nodes answered in no time, and not the nodes' evaluator.
// In the wire layouts the client decodes (serialization/protocol/ts/
// select_results.hpp, bulk_reader.hpp). The replay answers a node's n-th
// request of the message with the n-th reply (modulo their count), so each
// read must send as many requests as there are replies, in the order the
// replies are written; the benchmarks check their row counts.

#include "node/answers/pushed_columns.hpp"
#include "node/stores/push_store.hpp"
#include "node/test_node.hpp"
#include "node/wire_bytes.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <bit>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace yvo::bench {

// A requested column: its index in the table, its name in the nodes' stores
// and its payload alternative on the wire (0 bytes, 1 doubles, 2 integers and
// symbol codes, 3 timestamps).
struct replied_column
{
    std::uint64_t index = 0;
    std::string name;
    std::uint8_t alternative = 0;
};

using stored_buckets = std::map<std::int64_t, std::vector<test_node::picked_row>>;

// Calls `write(buckets, scanned)` under each node's store lock with the rows
// that node holds of `table` inside `ranges`, and collects what it returns.
template <typename Write>
std::vector<std::string> per_node_replies(test_node::cluster & nodes, const std::string & table,
                                          const time::interval_list & ranges, std::int64_t shard_ms,
                                          Write write)
{
    std::vector<std::string> replies;
    for (std::size_t node = 0; node < nodes.size(); ++node)
        nodes.pushes(node).read(table, [&](std::span<const test_node::stored_shard * const> stored) {
            const stored_buckets buckets = test_node::rows_by_shard(stored, ranges, shard_ms);
            std::uint64_t scanned = 0;
            for (const auto & [start, rows] : buckets)
                scanned += rows.size();
            replies.push_back(write(buckets, scanned));
        });
    return replies;
}

// Calls `take` with the cells of `column` in `rows` as one vector of the
// alternative's values: byte views (empty for a missing cell), doubles,
// integers or timestamps.
template <typename Take>
void with_cells(const replied_column & column, const std::vector<test_node::picked_row> & rows, Take take)
{
    test_node::column_cells cells{column.name};
    const auto collect = [&](auto read) {
        std::vector<decltype(read(rows.front()))> values;
        values.reserve(rows.size());
        for (const auto & row : rows)
            values.push_back(read(row));
        take(std::move(values));
    };
    switch (column.alternative) {
    case 0:
        return collect([&](const auto & row) {
            const auto * bytes = cells.bytes_at(row);
            return bytes == nullptr ? std::string_view{} : *bytes;
        });
    case 1:
        return collect([&](const auto & row) { return cells.double_at(row); });
    case 2:
        return collect([&](const auto & row) { return cells.integer_at(row); });
    default:
        return collect([&](const auto & row) { return cells.timestamp_at(row); });
    }
}

inline void append_cell(std::string & out, std::string_view bytes)
{
    out += test_node::varint(bytes.size());
    out += bytes;
}
inline void append_cell(std::string & out, double value)
{
    out += test_node::word(std::bit_cast<std::uint64_t>(value));
}
inline void append_cell(std::string & out, std::int64_t value)
{
    out += test_node::word(static_cast<std::uint64_t>(value));
}
inline void append_cell(std::string & out, const yvo::timespec & value)
{
    out += test_node::word(static_cast<std::uint64_t>(value.tv_sec));
    out += test_node::word(static_cast<std::uint64_t>(value.tv_nsec));
}

// Per node, its reply to a select of `columns` over `ranges`.
inline std::vector<std::string> stored_select_replies(test_node::cluster & nodes, const std::string & table,
                                                      const time::interval_list & ranges,
                                                      std::int64_t shard_ms,
                                                      const std::vector<replied_column> & columns)
{
    using test_node::varint;
    using test_node::word;
    return per_node_replies(
        nodes, table, ranges, shard_ms, [&](const stored_buckets & buckets, std::uint64_t scanned) {
            std::string out = varint(scanned) + varint(buckets.size());
            for (const auto & [start, rows] : buckets) {
                out += varint(static_cast<std::uint64_t>(start)) + varint(rows.size());
                for (const auto & row : rows)
                    out += word(static_cast<std::uint64_t>(row.time_ns - start * 1'000'000));
                out += varint(columns.size());
                for (const auto & column : columns) {
                    out += varint(column.index) + static_cast<char>(column.alternative) + varint(rows.size());
                    with_cells(column, rows, [&out](const auto & values) {
                        for (const auto & value : values)
                            append_cell(out, value);
                    });
                }
            }
            return out;
        });
}

// Per shard, the reply to a bulk read of `columns` over `ranges`: the bulk
// reader asks for each shard on its own.
inline std::vector<std::string> stored_bulk_replies(test_node::cluster & nodes, const std::string & table,
                                                    const time::interval_list & ranges, std::int64_t shard_ms,
                                                    const std::vector<replied_column> & columns)
{
    namespace reply = protocol::ts::bulk_reply;
    std::vector<std::string> replies;
    per_node_replies(nodes, table, ranges, shard_ms, [&](const stored_buckets & buckets, std::uint64_t) {
        for (const auto & [start, rows] : buckets) {
            std::vector<reply::bucket_result> encoded(1);
            auto & bucket = encoded.front();
            bucket.base_time = start;
            for (const auto & row : rows)
                bucket.time_offsets.push_back(row.time_ns - start * 1'000'000);
            for (const auto & column : columns)
                with_cells(column, rows, [&](auto && values) {
                    using value_type = typename std::remove_cvref_t<decltype(values)>::value_type;
                    if constexpr (std::is_same_v<value_type, std::string_view>)
                        bucket.columns.emplace(static_cast<std::int64_t>(column.index),
                                               std::vector<slice>(values.begin(), values.end()));
                    else
                        bucket.columns.emplace(static_cast<std::int64_t>(column.index), std::move(values));
                });
            // The byte views point into the store: encoded under its lock.
            replies.push_back(protocol::ts::encode_bulk_reader_reply(encoded));
        }
        return std::string{};
    });
    return replies;
}

} // namespace yvo::bench
