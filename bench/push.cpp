// Batch push of 1 M rows (int64, double, 16-byte string): the serialization
// of its message beside a memcpy of the same bytes, and the push over
// loopback to a test node (which takes the rows without storing them) beside
// a plain loopback socket sending the same bytes. Each pair runs in one
// benchmark and reports rows/s, MB/s and the ratio to its baseline.

#include "loopback_socket.hpp"

#include "client/push/push_messages.hpp"
#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::size_t row_count = 1'000'000;

struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    std::string bytes;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<std::int64_t> offsets;
    std::vector<std::string> names{"i", "d", "s"};
    std::vector<yvo::kernel::ts_column_index> indexes{0, 1, 2};

    rows()
    {
        bytes.resize(row_count * 16);
        for (std::size_t i = 0; i < row_count; ++i) {
            // All in one daily shard.
            times.push_back({86'400 * 1000 + static_cast<std::int64_t>(i / 1000), static_cast<std::int64_t>(i % 1000)});
            ints.push_back(static_cast<std::int64_t>(i));
            doubles.push_back(static_cast<double>(i) * 0.5);
            std::memset(bytes.data() + i * 16, 'a' + static_cast<int>(i % 26), 16);
            offsets.push_back(static_cast<std::int64_t>(i));
        }
        for (std::size_t i = 0; i < row_count; ++i)
            strings.push_back({bytes.data() + i * 16, 16});
        columns = {{"i", yvo_ts_column_int64, ints.data()},
                   {"d", yvo_ts_column_double, doubles.data()},
                   {"s", yvo_ts_column_string, strings.data()}};
    }

    yvo::protocol::ts::batch_push message() const
    {
        yvo::protocol::ts::batch_push m;
        auto & d = m.data;
        d.table = "bench";
        d.table_info.columns.emplace("i", yvo::kernel::column_info{yvo::kernel::column_type::int64, 0, std::nullopt});
        d.table_info.columns.emplace("d", yvo::kernel::column_info{yvo::kernel::column_type::double_, 1, std::nullopt});
        d.table_info.columns.emplace("s", yvo::kernel::column_info{yvo::kernel::column_type::string, 2, std::nullopt});
        d.table_info.shard_size = 86'400'000;
        d.table_info.flags = 1;
        d.shard = "..ts.bench.bkt.000000086400000000";
        d.shard_start = 86'400'000;
        d.timestamps = offsets;
        d.columns = names;
        d.column_indexes = indexes;
        d.column_data = {{yvo::protocol::ts::column_kind::int64, ints.data(), row_count},
                         {yvo::protocol::ts::column_kind::double_, doubles.data(), row_count},
                         {yvo::protocol::ts::column_kind::buffer, strings.data(), row_count}};
        return m;
    }
};

const rows & data()
{
    static const rows r;
    return r;
}

void serialization_vs_memcpy(benchmark::State & state)
{
    const auto message = data().message();
    const auto size = std::get<1>(yvo::protocol::ts::serialize_as_payload(message)).size;
    std::vector<std::uint8_t> source(size, 1);
    std::vector<std::uint8_t> target(size);
    double pushed = 0;
    double copied = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        auto payload = yvo::protocol::ts::serialize_as_payload(message);
        benchmark::DoNotOptimize(payload);
        const auto t1 = clock_type::now();
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        const auto t2 = clock_type::now();
        pushed += std::chrono::duration<double>(t1 - t0).count();
        copied += std::chrono::duration<double>(t2 - t1).count();
    }
    yvo::bench::report(state, row_count, pushed, copied, size);
}

void loopback_push_vs_socket(benchmark::State & state)
{
    yvo::test_node::cluster nodes{{.nodes = 1}};
    nodes.pushes(0).set_discard(true);
    yvo::kernel::ts_root schema;
    const std::string i = "i", d = "d", s = "s";
    schema.shard_size = std::chrono::milliseconds{86'400'000};
    schema.columns = {{{i.data(), 1}, yvo::kernel::column_type::int64, 0, {}},
                      {{d.data(), 1}, yvo::kernel::column_type::double_, 1, {}},
                      {{s.data(), 1}, yvo::kernel::column_type::string, 2, {}}};
    nodes.tables().put("bench", schema);
    yvo::test_node::connected_handle handle{nodes, 60'000};
    auto & r = const_cast<rows &>(data());
    yvo_exp_batch_push_table_t table{};
    table.name = "bench";
    table.data = {row_count, 3, r.times.data(), r.columns.data()};
    const auto size = std::get<1>(yvo::protocol::ts::serialize_as_payload(r.message())).size;
    double pushed = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        if (yvo::client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr) != yvo_e_ok)
            state.SkipWithError("the push failed");
        pushed += std::chrono::duration<double>(clock_type::now() - t0).count();
        plain += yvo::bench::plain_socket_seconds(size);
    }
    yvo::bench::report(state, row_count, pushed, plain, size);
}

} // namespace

BENCHMARK(serialization_vs_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(loopback_push_vs_socket)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
