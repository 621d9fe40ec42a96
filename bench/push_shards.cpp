// One push of one row per hourly shard, over 1 000, 10 000 and 100 000
// shards, beside the push of as many rows into one shard, to one loopback
// test node that acknowledges every push with a prepared answer (the
// client's own figure). Each reports both times and their ratio, and the
// peak of the process's memory during each push (above what it held before)
// per shard and per row: what a shard costs the client beside the bytes it
// sends. The nodes keep no log of the requests (a few hundred bytes a shard
// that would count as the client's), but the peak includes the node's buffer
// of the frames it reads and its decoding of them, the request bytes once
// (about 300 bytes a shard here) and each request's record while it answers.

#include "acknowledged_pushes.hpp"
#include "peak_memory.hpp"
#include "side_by_side.hpp"

#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"
#include "once_through.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// A table "hourly" of hourly shards, and "whole" whose one shard holds every
// row of the run.
struct shards_session
{
    explicit shards_session(std::size_t rows) : times(rows), values(rows)
    {
        for (std::size_t r = 0; r < rows; ++r) {
            times[r] = {first_second + static_cast<std::int64_t>(r) * 3600, 0};
            values[r] = static_cast<double>(r);
        }
        const auto table = [&](const std::string & name, std::int64_t shard_ms) {
            yvo::kernel::ts_root schema;
            schema.shard_size = std::chrono::milliseconds{shard_ms};
            schema.columns = {{{column.data(), column.size()}, yvo::kernel::column_type::double_, 0, {}}};
            nodes.tables().put(name, schema);
        };
        table("hourly", hour_ms);
        table("whole", hour_ms * static_cast<std::int64_t>(rows + 1) * 2);
        nodes.keep_request_payloads(false);
        nodes.keep_request_log(false);
        yvo::bench::acknowledge_pushes(nodes);
        handle.emplace(nodes, 600'000);
    }

    bool push(const char * name)
    {
        const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_double, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = name;
        table.data = {times.size(), 1, times.data(), columns};
        return yvo::client::ts_batch_table_push(**handle, {yvo_exp_batch_push_fast, 0}, {&table, 1},
                                                nullptr) == yvo_e_ok;
    }

    const std::string column = "x";
    std::vector<yvo_timespec_t> times;
    std::vector<double> values;
    yvo::test_node::cluster nodes{{.nodes = 1}};
    std::optional<yvo::test_node::connected_handle> handle;
};

void push_over_shards_beside_one_shard(benchmark::State & state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    shards_session session{rows};
    if (!session.push("hourly") || !session.push("whole"))
        return state.SkipWithError("the first pushes failed");
    double subject = 0;
    double baseline = 0;
    std::uint64_t subject_peak = 0;
    std::uint64_t baseline_peak = 0;
    for (auto _ : state) {
        bool pushed = false;
        subject_peak = std::max(subject_peak, yvo::bench::peak_bytes_of([&] {
                                    const auto start = yvo::bench::clock_type::now();
                                    pushed = session.push("hourly");
                                    subject += yvo::bench::seconds_since(start);
                                }));
        if (!pushed) return state.SkipWithError("the push over many shards failed");
        baseline_peak = std::max(baseline_peak, yvo::bench::peak_bytes_of([&] {
                                     const auto start = yvo::bench::clock_type::now();
                                     pushed = session.push("whole");
                                     baseline += yvo::bench::seconds_since(start);
                                 }));
        if (!pushed) return state.SkipWithError("the push into one shard failed");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["shards"] = static_cast<double>(rows);
    state.counters["peak_bytes_per_shard"] = static_cast<double>(subject_peak) / static_cast<double>(rows);
    state.counters["one_shard_peak_bytes_per_row"] =
        static_cast<double>(baseline_peak) / static_cast<double>(rows);
    state.counters["subject_us_per_shard"] =
        subject * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(rows);
}

BENCHMARK(push_over_shards_beside_one_shard)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
