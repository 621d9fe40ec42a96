// Range fetching, each beside a baseline of the same run:
// - decoding a 64 MiB select reply (bucket list, offsets, an int64 and a
//   double column) beside a memcpy of its bytes: the decoder's cost over the
//   least any consumer pays to touch the reply; in buckets of 4 096 rows,
//   and of one row (a read of many shards of an hourly table);
// - the table-range estimation pass over 10 tables on three loopback nodes
//   (one ordered batch of two requests per table and node) beside one ping
//   of each of those nodes: the pass's cost in round trips.

#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "node/wire_bytes.hpp"
#include "once_through.hpp"
#include "query/find/fetch_tables_range.hpp"
#include "query/statement/init_transaction.hpp"
#include "ring_pings.hpp"
#include "serialization/protocol/ts/select_results.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

const std::size_t reply_bytes = yvo::bench::once_sized(std::size_t{64} << 20);

// Counter, bucket count, then per bucket its base time, its offsets and two
// columns (2: int64, 1: double), written by hand, until 64 MiB are reached.
std::string select_reply(std::size_t rows_per_bucket)
{
    // Base time, offsets and two columns: three words a row and the heads.
    const std::size_t bucket_bytes = 3 * 8 * rows_per_bucket + 32;
    const std::size_t buckets = reply_bytes / bucket_bytes;
    std::string out = test_node::varint(buckets * rows_per_bucket) + test_node::varint(buckets);
    out.reserve(reply_bytes + 64);
    for (std::size_t b = 0; b < buckets; ++b) {
        out += test_node::varint(1'700'000'000'000 + b * 3'600'000) + test_node::varint(rows_per_bucket);
        for (std::size_t r = 0; r < rows_per_bucket; ++r)
            out += test_node::word(r * 1'000'000);
        out += test_node::varint(2);
        out += test_node::varint(0) + '\x02' + test_node::varint(rows_per_bucket);
        for (std::size_t r = 0; r < rows_per_bucket; ++r)
            out += test_node::word(b + r);
        out += test_node::varint(1) + '\x01' + test_node::varint(rows_per_bucket);
        for (std::size_t r = 0; r < rows_per_bucket; ++r)
            out += test_node::word(std::bit_cast<std::uint64_t>(static_cast<double>(r) / 4));
    }
    return out;
}

void select_reply_decode_beside_memcpy(benchmark::State & state)
{
    const std::string reply = select_reply(static_cast<std::size_t>(state.range(0)));
    std::vector<char> copy(reply.size());
    const auto decode = [&] {
        serialization::read_view input{reply.data(), reply.size()};
        protocol::ts::evaluate_select_result result;
        if (protocol::ts::decode_select_reply(input, result)) return std::size_t{0};
        return result.buckets.size();
    };
    const auto copy_bytes = [&] {
        std::memcpy(copy.data(), reply.data(), reply.size());
        return static_cast<std::size_t>(copy[reply.size() / 2]);
    };
    if (decode() == 0) {
        state.SkipWithError("the benchmark reply does not decode");
        return;
    }
    bench::side_by_side(state, decode, copy_bytes);
    state.counters["reply_MiB"] = static_cast<double>(reply.size()) / (1 << 20);
}

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

void range_pass_beside_pings(benchmark::State & state)
{
    constexpr std::size_t table_count = 10;
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle client{nodes};
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{3'600'000};
    schema.columns = {{text("v"), kernel::column_type::int64, 0, {}}};

    query::prerequest prepared;
    for (std::size_t i = 0; i < table_count; ++i) {
        const std::string name = "range_table_" + std::to_string(i);
        nodes.tables().put(name, schema);
        for (std::size_t node = 0; node < nodes.size(); ++node) {
            const auto first = static_cast<std::int64_t>(1000 * (node + 1));
            nodes.tables().set_timestamps(node, name, {{first, 0}, {first + 500, 0}});
            nodes.tables().add_shards(node, name, {first * 1000, (first + 3600) * 1000});
        }
        const auto alias = make_alias(name);
        query::merge_table(prepared.tables, alias, query::table_origin::from, alias);
        auto & columns = prepared.tables.at(alias).table_columns;
        columns.flags = 1;
        columns.shard_size = 3'600'000;
        columns.columns.emplace("v", kernel::column_info{kernel::column_type::int64, 0, {}});
    }
    if (query::init_transaction{*client, prepared}.execute() != yvo_e_ok) {
        state.SkipWithError("the benchmark transaction does not start");
        return;
    }
    const bench::ring_pings ping_each{client};

    const auto range_pass = [&] {
        prepared.table_extents.clear();
        if (query::fetch_tables_range{*client, prepared}.execute() != yvo_e_ok) return std::size_t{0};
        return prepared.table_extents.size();
    };
    if (range_pass() != table_count || ping_each() != ping_each.nodes()) {
        state.SkipWithError("the benchmark cluster does not answer");
        return;
    }
    bench::side_by_side(state, range_pass, ping_each);
}

BENCHMARK(select_reply_decode_beside_memcpy)->Arg(4096)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(range_pass_beside_pings)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace YVO_FILE_ID
