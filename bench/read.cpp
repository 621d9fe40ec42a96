// Reads over loopback from a test node, each beside a plain loopback socket
// moving the same bytes, measured in the same run: the local table reader
// walking 1 M rows of an int64 column row by row (the node sends a prepared
// reply, so that its own work stays out of the figure), and the bulk reader
// reading pushed rows of an int64 and a double column in one block. Each
// reports rows/s, MB/s and the ratio to its baseline.

#include "loopback_socket.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/local_table.hpp"
#include "node/connected_handle.hpp"
#include "node/wire_bytes.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using yvo::test_node::varint;
using yvo::test_node::word;
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t first_day = 1000;

// One int64 payload of `rows` points a microsecond apart, as a node sends it.
std::string int64_reply(std::size_t rows)
{
    std::string out{char(2)};
    out += varint(1) + varint(day_ms) + varint(first_day * day_ms) + varint(rows);
    for (std::size_t i = 0; i < rows; ++i) out += word(i * 1000);
    out += varint(rows);
    for (std::size_t i = 0; i < rows; ++i) out += word(i);
    return out;
}

yvo::kernel::ts_root schema()
{
    static const std::string n = "n", x = "x";
    yvo::kernel::ts_root root;
    root.shard_size = std::chrono::milliseconds{day_ms};
    root.columns = {{{n.data(), 1}, yvo::kernel::column_type::int64, 0, {}},
                    {{x.data(), 1}, yvo::kernel::column_type::double_, 1, {}}};
    return root;
}

const yvo::time::interval whole_day{{first_day * 86'400, 0}, {(first_day + 1) * 86'400, 0}};

void local_table_rows_vs_socket(benchmark::State & state)
{
    constexpr std::size_t rows = 1'000'000;
    yvo::test_node::cluster nodes{{.nodes = 1}};
    nodes.tables().put("bench", schema());
    const auto reply = int64_reply(rows);
    nodes.tables().set_range_reply(0, "bench", reply);
    yvo::test_node::connected_handle handle{nodes, 60'000};
    yvo::client::local_table table{*handle, yvo::make_alias("bench")};
    const yvo_ts_column_info_t columns[] = {{"n", yvo_ts_column_int64}};
    if (table.set_columns(columns) != yvo_e_ok) return state.SkipWithError("no columns");

    double read = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        if (table.get_ranges({&whole_day, 1}) != yvo_e_ok) return state.SkipWithError("the read failed");
        std::size_t seen = 0;
        std::int64_t sum = 0;
        yvo::timespec time;
        while (table.next_row(time) == yvo_e_ok) {
            std::int64_t value = 0;
            table.row_get_int64(0, value);
            sum += value;
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
        read += std::chrono::duration<double>(clock_type::now() - t0).count();
        if (seen != rows) return state.SkipWithError("rows missing");
        plain += yvo::bench::plain_socket_seconds(reply.size());
    }
    yvo::bench::report(state, rows, read, plain, reply.size());
}

// Pushed rows are kept as text by the node, which costs it far more memory
// than the client: a quarter of a million rows keeps the run small.
void bulk_reader_rows_vs_socket(benchmark::State & state)
{
    constexpr std::size_t rows = 250'000;
    yvo::test_node::cluster nodes{{.nodes = 1}};
    nodes.tables().put("bench", schema());
    yvo::test_node::connected_handle handle{nodes, 60'000};
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ns;
    std::vector<double> xs;
    for (std::size_t i = 0; i < rows; ++i) {
        times.push_back({first_day * 86'400 + static_cast<std::int64_t>(i / 1000),
                         static_cast<std::int64_t>(i % 1000) * 1000});
        ns.push_back(static_cast<std::int64_t>(i));
        xs.push_back(static_cast<double>(i) * 0.5);
    }
    const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, ns.data()},
                                                {"x", yvo_ts_column_double, xs.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = "bench";
    pushed.data = {rows, 2, times.data(), data};
    if (yvo::client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&pushed, 1}, nullptr) != yvo_e_ok)
        return state.SkipWithError("the push failed");

    // Offsets, integers and doubles: 24 bytes a row on the wire.
    const std::size_t bytes = rows * 24;
    const char * wanted[] = {"n", "x"};
    const yvo_bulk_reader_table_t tables[] = {{"bench", nullptr, 0}};
    double read = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        yvo_bulk_reader_internal * reader = nullptr;
        if (yvo::client::ts_bulk_reader_fetch(*handle, wanted, tables, reader) != yvo_e_ok)
            return state.SkipWithError("the read failed");
        yvo_exp_batch_push_table_data_t * block = nullptr;
        auto & bulk = *static_cast<yvo::client::bulk_reader *>(reader);
        if (bulk.get_data(block, 0) != yvo_e_ok || block->row_count != rows)
            return state.SkipWithError("rows missing");
        read += std::chrono::duration<double>(clock_type::now() - t0).count();
        handle->objects().release(block);
        handle->objects().release(reader);
        plain += yvo::bench::plain_socket_seconds(bytes);
    }
    yvo::bench::report(state, rows, read, plain, bytes);
}

} // namespace

BENCHMARK(local_table_rows_vs_socket)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(bulk_reader_rows_vs_socket)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
