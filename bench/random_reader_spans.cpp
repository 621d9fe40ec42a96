// The random reader over spans of many one-second shards, few of which hold
// rows, beside the bulk reader reading the same rows of the same span in the
// same run, end to end against three test nodes on loopback. The rows: 1 000
// in each of 11 shards, the first at the span's start and one a year after
// another. A read whose cost grew with the shards its span covers (1 day:
// 86 400, 10 years: 3.2e8) rather than with those that hold rows shows a
// ratio that grows with the span; reading the shards a listing finds keeps
// it flat. Beside the times, the exchanges the nodes answered for one read
// of each, counted outside the timed rounds: a count that grew says which
// way a slower read went before its time is weighed against the load.

#include "node/test_node.hpp"
#include "once_through.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;
constexpr std::int64_t start = 1'577'836'800; // 2020-01-01
constexpr std::int64_t year = 365 * 86'400;
constexpr std::size_t rows_per_shard = 1'000;

struct span_table
{
    yvo::test_node::cluster nodes{{.nodes = 3}};
    yvo_handle_t handle = nullptr;
    bool ready = false;

    span_table()
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok)
            return;
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"n", yvo_ts_column_int64}};
        if (yvo_ts_create(handle, "spans", 1'000, columns, 2) != yvo_e_ok) return;
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (std::int64_t shard = 0; shard <= 10; ++shard)
            for (std::size_t r = 0; r < rows_per_shard; ++r) {
                times.push_back({start + shard * year, static_cast<std::int64_t>(r) * 1'000});
                values.push_back(static_cast<std::int64_t>(values.size()));
            }
        const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "spans";
        table.data = {times.size(), 1, times.data(), data};
        ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }
    ~span_table() { yvo_close(handle); }
};

// The rows the random reader gives for `range`.
std::size_t random_read(yvo_random_reader_t reader, const yvo_ts_range_t & range)
{
    yvo_exp_batch_push_table_data_t data{};
    if (yvo_random_reader_fetch(reader, &range, 1, &data) != yvo_e_ok) return 0;
    return data.row_count;
}

// The rows the bulk reader gives for `range`, every block read.
std::size_t bulk_read(yvo_handle_t handle, const yvo_ts_range_t & range)
{
    const char * columns[] = {"n"};
    const yvo_bulk_reader_table_t table{"spans", &range, 1};
    yvo_bulk_reader_t reader = nullptr;
    if (yvo_bulk_reader_fetch(handle, columns, 1, &table, 1, &reader) != yvo_e_ok) return 0;
    std::size_t rows = 0;
    yvo_exp_batch_push_table_data_t * block = nullptr;
    while (yvo_bulk_reader_get_data(reader, &block, 0) == yvo_e_ok) {
        rows += block->row_count;
        yvo_release(handle, block);
    }
    yvo_release(handle, reader);
    return rows;
}

// The exchanges the nodes answer while `read` runs, counted as each is
// about to be carried out: the note once one was carried may come after its
// reply reached the client, and so after the read returned.
template <typename Read> double exchanges_of(yvo::test_node::cluster & nodes, Read && read)
{
    std::atomic<std::size_t> answered{0};
    nodes.set_request_pause([&](std::size_t, std::uint16_t, bool carried) {
        if (!carried) answered.fetch_add(1, std::memory_order_relaxed);
    });
    read();
    nodes.set_request_pause({});
    return static_cast<double>(answered.load());
}

// Argument: the span in days, from the first shard's start.
void random_reader_span_vs_bulk_reader(benchmark::State & state)
{
    span_table t;
    if (!t.ready) return state.SkipWithError("the table could not be made");
    const std::int64_t days = state.range(0);
    const yvo_ts_range_t range{{start, 0}, {start + days * 86'400, 0}};
    const char * columns[] = {"$timestamp", "n"};
    yvo_random_reader_t reader = nullptr;
    if (yvo_random_reader_init(t.handle, "spans", columns, 2, nullptr, &reader) != yvo_e_ok)
        return state.SkipWithError("the random reader could not be made");
    const std::size_t rows = bulk_read(t.handle, range);
    if (rows == 0 || random_read(reader, range) != rows) return state.SkipWithError("the reads disagree");
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (random_read(reader, range) != rows) return state.SkipWithError("the random read failed");
        subject += std::chrono::duration<double>(clock_type::now() - t0).count();
        t0 = clock_type::now();
        if (bulk_read(t.handle, range) != rows) return state.SkipWithError("the bulk read failed");
        baseline += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    const double random_exchanges = exchanges_of(t.nodes, [&] { random_read(reader, range); });
    const double bulk_exchanges = exchanges_of(t.nodes, [&] { bulk_read(t.handle, range); });
    yvo_release(t.handle, reader);
    const auto n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["random_exchanges"] = random_exchanges;
    state.counters["bulk_exchanges"] = bulk_exchanges;
    state.counters["random_ms"] = subject * 1e3 / n;
    state.counters["bulk_ms"] = baseline * 1e3 / n;
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0.0;
}

BENCHMARK(random_reader_span_vs_bulk_reader)
    ->Arg(1)
    ->Arg(7)
    ->Arg(30)
    ->Arg(365)
    ->Arg(3'650)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
