// A truncate push of one row over a range of 1 000, 10 000 and 100 000 empty
// hourly shards, beside a transactional push of one row into each of those
// shards (as many requests, each with a row), to one loopback test node that
// stores what it is sent. A truncate sends one request for every shard its
// ranges cross: the ratio tells what an empty shard of the range costs
// against a shard that takes a row. Then a read of one hour of each table,
// beside the same read of a table that only ever took its one row: a node
// keeps nothing of the empty shards, so the read costs the same (ratio 1).
// The peak of the process's memory during the truncate, per shard, is the
// client's and the node's together.

#include "peak_memory.hpp"
#include "side_by_side.hpp"

#include "node/test_node.hpp"
#include "once_through.hpp"
#include "public_figures.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

struct truncate_session
{
    explicit truncate_session(std::size_t shards) : shards_{shards}
    {
        nodes.keep_request_payloads(false);
        nodes.keep_request_log(false);
        ready = handle != nullptr && yvo_connect(handle, nodes.uri().c_str()) == yvo_e_ok &&
                yvo_option_set_timeout(handle, 600'000) == yvo_e_ok;
        for (const char * table : {"wide", "spread", "alone"})
            ready = ready && run(std::string{"CREATE TABLE "} + table +
                                 " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h");
        ready = ready && push("alone", 1, nullptr);
    }
    ~truncate_session() { yvo_close(handle); }
    truncate_session(const truncate_session &) = delete;
    truncate_session & operator=(const truncate_session &) = delete;

    bool run(const std::string & text) { return yvo::bench::run_statement(handle, text); }

    // `rows` rows an hour apart from 2024-01-01, in truncate mode over
    // `range` when it is given.
    bool push(const char * name, std::size_t rows, const yvo_ts_range_t * range)
    {
        std::vector<yvo_timespec_t> times(rows);
        std::vector<std::int64_t> values(rows, 1);
        for (std::size_t r = 0; r < rows; ++r)
            times[r] = {first_second + static_cast<std::int64_t>(r) * 3600, 0};
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = name;
        table.data = {rows, 1, times.data(), columns};
        table.truncate_ranges = range;
        table.truncate_range_count = range != nullptr ? 1 : 0;
        const auto mode = range != nullptr ? yvo_exp_batch_push_truncate : yvo_exp_batch_push_transactional;
        return yvo_exp_batch_push(handle, mode, &table, nullptr, 1) == yvo_e_ok;
    }

    // The shards of the range, the row's in the first.
    yvo_ts_range_t range() const
    {
        return {{first_second, 0}, {first_second + static_cast<std::int64_t>(shards_) * 3600, 0}};
    }

    std::size_t shards_;
    yvo::test_node::cluster nodes{{.nodes = 1}};
    yvo_handle_t handle = yvo_open_tcp();
    bool ready = false;
};

void truncate_over_empty_shards_beside_a_row_a_shard(benchmark::State & state)
{
    const auto shards = static_cast<std::size_t>(state.range(0));
    truncate_session session{shards};
    if (!session.ready) return state.SkipWithError("the tables could not be made");
    const auto range = session.range();
    double subject = 0;
    double baseline = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        bool truncated = false;
        auto start = yvo::bench::clock_type::now();
        peak =
            std::max(peak, yvo::bench::peak_bytes_of([&] { truncated = session.push("wide", 1, &range); }));
        subject += yvo::bench::seconds_since(start);
        start = yvo::bench::clock_type::now();
        const bool pushed = session.push("spread", shards, nullptr);
        baseline += yvo::bench::seconds_since(start);
        if (!truncated || !pushed) return state.SkipWithError("a push failed");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["shards"] = static_cast<double>(shards);
    // The process's, the node's share included.
    state.counters["peak_bytes_per_shard"] = static_cast<double>(peak) / static_cast<double>(shards);
    state.counters["subject_us_per_shard"] =
        subject * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(shards);
}

BENCHMARK(truncate_over_empty_shards_beside_a_row_a_shard)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));

void hour_read_after_a_wide_truncate_beside_a_table_of_one_row(benchmark::State & state)
{
    truncate_session session{static_cast<std::size_t>(state.range(0))};
    const auto range = session.range();
    if (!session.ready || !session.push("wide", 1, &range))
        return state.SkipWithError("the tables could not be filled");
    const auto read = [&](const char * table) {
        return session.run(std::string{"SELECT v FROM "} + table + " IN RANGE(2024-01-01, +1h)");
    };
    yvo::bench::side_by_side(
        state, [&] { return read("wide"); }, [&] { return read("alone"); });
}

BENCHMARK(hour_read_after_a_wide_truncate_beside_a_table_of_one_row)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(20));

} // namespace YVO_FILE_ID
