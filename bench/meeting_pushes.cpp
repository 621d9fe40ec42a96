// Writes that meet the rows a shard holds, on one and on three loopback test
// nodes. Pushes of 1, 10, 100 and 10 000 rows into one hourly shard: a
// deduplicating push (the same rows again, all dropped) and a truncating push
// over the rows' hour, each beside a transactional push of the same rows into
// a table of its own, timed in the same iteration. Such a push first reads
// whether a change of the table's time to live left rows under an earlier
// one: the ratio tells what that read costs beside the push. And a DELETE of
// one row by its second's range (the row pushed back, untimed, before each),
// beside a SELECT of the same range: a DELETE reads the table's moves before
// its requests and after every node answered. And a handle's first such push
// into a table no change of its time to live moved, which lists its buckets.

#include "side_by_side.hpp"

#include "node/test_node.hpp"
#include "once_through.hpp"
#include "public_figures.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

struct meeting_session
{
    meeting_session(std::size_t node_count, std::size_t rows) : nodes{{.nodes = node_count}}
    {
        nodes.keep_request_payloads(false);
        nodes.keep_request_log(false);
        ready = handle != nullptr && yvo_connect(handle, nodes.uri().c_str()) == yvo_e_ok;
        for (const char * table : {"met", "plain"})
            ready = ready && run(std::string{"CREATE TABLE "} + table +
                                 " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h");
        for (std::size_t r = 0; r < rows; ++r) {
            times.push_back(
                {first_second + static_cast<std::int64_t>(r * 3600 / rows), static_cast<std::int64_t>(r)});
            values.push_back(static_cast<std::int64_t>(r));
        }
        ready =
            ready && push("met", yvo_exp_batch_push_transactional, yvo_exp_batch_deduplication_mode_disabled);
    }
    ~meeting_session() { yvo_close(handle); }
    meeting_session(const meeting_session &) = delete;
    meeting_session & operator=(const meeting_session &) = delete;

    bool run(const std::string & text) { return yvo::bench::run_statement(handle, text); }

    bool push(const char * name, yvo_exp_batch_push_mode_t mode, yvo_exp_batch_deduplication_mode_t dedup)
    {
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
        const yvo_ts_range_t hour{{first_second, 0}, {first_second + 3600, 0}};
        yvo_exp_batch_push_table_t table{};
        table.name = name;
        table.data = {times.size(), 1, times.data(), columns};
        table.deduplication_mode = dedup;
        if (mode == yvo_exp_batch_push_truncate) {
            table.truncate_ranges = &hour;
            table.truncate_range_count = 1;
        }
        return yvo_exp_batch_push(handle, mode, &table, nullptr, 1) == yvo_e_ok;
    }

    yvo::test_node::cluster nodes;
    yvo_handle_t handle = yvo_open_tcp();
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    bool ready = false;
};

void meeting_push_beside_a_plain_one(benchmark::State & state, yvo_exp_batch_push_mode_t mode,
                                     yvo_exp_batch_deduplication_mode_t dedup)
{
    meeting_session session{static_cast<std::size_t>(state.range(0)),
                            static_cast<std::size_t>(state.range(1))};
    if (!session.ready) return state.SkipWithError("the tables could not be made");
    bool pushed = true;
    yvo::bench::side_by_side(
        state, [&] { return pushed = pushed && session.push("met", mode, dedup); },
        [&] {
            return pushed = pushed && session.push("plain", yvo_exp_batch_push_transactional,
                                                   yvo_exp_batch_deduplication_mode_disabled);
        });
    if (!pushed) state.SkipWithError("a push failed");
}

void deduplicating_push_beside_a_plain_one(benchmark::State & state)
{
    meeting_push_beside_a_plain_one(state, yvo_exp_batch_push_transactional,
                                    yvo_exp_batch_deduplication_mode_drop);
}

void truncating_push_beside_a_plain_one(benchmark::State & state)
{
    meeting_push_beside_a_plain_one(state, yvo_exp_batch_push_truncate,
                                    yvo_exp_batch_deduplication_mode_disabled);
}

// On one and three nodes, 1, 10, 100 and 10 000 rows.
void row_counts(benchmark::internal::Benchmark * run)
{
    run->ArgNames({"nodes", "rows"});
    for (const std::int64_t nodes : {1, 3})
        for (const std::int64_t rows : {1, 10, 100, 10'000})
            run->Args({nodes, rows});
    run->Unit(benchmark::kMicrosecond)->UseRealTime();
    run->Iterations(yvo::bench::once_iterations(100));
}

BENCHMARK(deduplicating_push_beside_a_plain_one)->Apply(row_counts);
BENCHMARK(truncating_push_beside_a_plain_one)->Apply(row_counts);

// The row of "met" at its first second, removed by the DELETE and pushed
// back before the next, untimed.
void one_row_delete_beside_a_read(benchmark::State & state)
{
    meeting_session session{static_cast<std::size_t>(state.range(0)), 1};
    if (!session.ready) return state.SkipWithError("the tables could not be made");
    const std::string range = " IN RANGE(2024-01-01, +1s)";
    const auto put_back = [&] {
        return session.push("met", yvo_exp_batch_push_fast, yvo_exp_batch_deduplication_mode_disabled);
    };
    const auto erase = [&] { return session.run("DELETE FROM met" + range); };
    const auto read = [&] { return session.run("SELECT v FROM met" + range); };
    // One round of each first, untimed.
    bool done = erase() && put_back() && read();
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = yvo::bench::clock_type::now();
        done = done && erase();
        subject += yvo::bench::seconds_since(start);
        done = done && put_back();
        start = yvo::bench::clock_type::now();
        done = done && read();
        baseline += yvo::bench::seconds_since(start);
        if (!done) return state.SkipWithError("a DELETE, a push or a read failed");
    }
    yvo::bench::report(state, subject, baseline);
}

BENCHMARK(one_row_delete_beside_a_read)
    ->ArgNames({"nodes"})
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(1000));

// A handle's first deduplicating push (one row, dropped) into a table of
// `shards` hourly shards that no change of its time to live moved, beside
// the same push of another new handle into a table whose time to live this
// release changed: the first lists the table's buckets on every node once
// (a change by an earlier release may have left them under two names),
// the second knows from the table's moves that it need not. Each side
// connects a handle of its own, timed with its push.
void first_deduplicating_push_of_a_handle(benchmark::State & state)
{
    const auto shards = static_cast<std::size_t>(state.range(1));
    yvo::test_node::cluster nodes{{.nodes = static_cast<std::size_t>(state.range(0))}};
    nodes.keep_request_payloads(false);
    nodes.keep_request_log(false);
    const auto connected = [&] {
        yvo_handle_t handle = yvo_open_tcp();
        if (handle != nullptr && yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) {
            yvo_close(handle);
            return yvo_handle_t{nullptr};
        }
        return handle;
    };
    yvo_handle_t maker = connected();
    bool ready = maker != nullptr;
    for (const char * table : {"unchanged", "changed"})
        ready = ready &&
                yvo::bench::run_statement(maker, std::string{"CREATE TABLE "} + table +
                                                     " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h") &&
                yvo::bench::push_hourly_shards(maker, table, shards, first_second, yvo_exp_batch_push_fast);
    ready = ready && yvo::bench::run_statement(maker, "ALTER TABLE changed SET TTL 30d");
    yvo_close(maker);
    if (!ready) return state.SkipWithError("the tables could not be made");
    const auto first_push = [&](const char * table) {
        yvo_handle_t handle = connected();
        const yvo_timespec_t time{first_second, 0};
        const std::int64_t value = 0;
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, &value}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = table;
        pushed.data = {1, 1, &time, columns};
        pushed.deduplication_mode = yvo_exp_batch_deduplication_mode_drop;
        const bool done = handle != nullptr && yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional,
                                                                  &pushed, nullptr, 1) == yvo_e_ok;
        yvo_close(handle);
        return done;
    };
    bool pushed = true;
    yvo::bench::side_by_side(
        state, [&] { return pushed = pushed && first_push("unchanged"); },
        [&] { return pushed = pushed && first_push("changed"); });
    if (!pushed) state.SkipWithError("a push failed");
}

BENCHMARK(first_deduplicating_push_of_a_handle)
    ->ArgNames({"nodes", "shards"})
    ->Args({1, 1})
    ->Args({1, 10'000})
    ->Args({3, 1})
    ->Args({3, 10'000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(50));

} // namespace YVO_FILE_ID
