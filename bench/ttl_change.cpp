// A change of the time to live of a table of 1 000, 10 000 and 100 000 hourly
// shards of one row each, on three loopback test nodes: every shard's row is
// moved into the bucket the new time to live names (each iteration sets
// another one). Beside it, timed in the same iteration, what the move does at
// least: a bulk read of the same rows from another table and a push of them
// in truncate mode over the whole span. The time per shard tells that the
// change grows with the shards and no faster; the ratio, what the move's
// listing, transactions and removals cost beyond reading and writing the rows.
// And the same change beside what a user would do instead: an INSERT ...
// SELECT of the same rows into a table made, untimed, with that time to live
// (and dropped after).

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

struct ttl_session
{
    // `logged`: the nodes log every request (to count them, not to time).
    explicit ttl_session(std::size_t shards, bool logged = false) : shards_{shards}
    {
        nodes.keep_request_payloads(false);
        nodes.keep_request_log(logged);
        ready = handle != nullptr && yvo_connect(handle, nodes.uri().c_str()) == yvo_e_ok &&
                yvo_option_set_timeout(handle, 600'000) == yvo_e_ok;
        for (const char * table : {"moved", "copied"})
            ready = ready && run(std::string{"CREATE TABLE "} + table +
                                 " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h");
        ready = ready && push("moved", yvo_exp_batch_push_transactional) &&
                push("copied", yvo_exp_batch_push_transactional);
    }
    ~ttl_session() { yvo_close(handle); }
    ttl_session(const ttl_session &) = delete;
    ttl_session & operator=(const ttl_session &) = delete;

    bool run(const std::string & text) { return yvo::bench::run_statement(handle, text); }

    // One row an hour from 2024-01-01, one a shard; in truncate mode over
    // their whole span.
    bool push(const char * name, yvo_exp_batch_push_mode_t mode)
    {
        std::vector<yvo_timespec_t> times(shards_);
        std::vector<std::int64_t> values(shards_, 1);
        for (std::size_t r = 0; r < shards_; ++r)
            times[r] = {first_second + static_cast<std::int64_t>(r) * 3600, 0};
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
        const yvo_ts_range_t span{{first_second, 0},
                                  {first_second + static_cast<std::int64_t>(shards_) * 3600, 0}};
        yvo_exp_batch_push_table_t table{};
        table.name = name;
        table.data = {shards_, 1, times.data(), columns};
        if (mode == yvo_exp_batch_push_truncate) {
            table.truncate_ranges = &span;
            table.truncate_range_count = 1;
        }
        return yvo_exp_batch_push(handle, mode, &table, nullptr, 1) == yvo_e_ok;
    }

    // The rows of the table, read by the bulk reader.
    std::size_t read(const char * name)
    {
        const yvo_bulk_reader_table_t table{name, nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        if (yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader) != yvo_e_ok) return 0;
        std::size_t rows = 0;
        for (;;) {
            yvo_exp_batch_push_table_data_t * data = nullptr;
            if (yvo_bulk_reader_get_data(reader, &data, 0) != yvo_e_ok) break;
            rows += data->row_count;
            yvo_release(handle, data);
        }
        yvo_release(handle, reader);
        return rows;
    }

    // The requests the nodes carried out since the log held `since`: every
    // request a message carries, a list counting as its elements.
    std::size_t carried_since(std::size_t since) const
    {
        const auto logged = nodes.requests();
        std::size_t carried = 0;
        for (std::size_t k = since; k < logged.size(); ++k)
            carried += std::max<std::size_t>(logged[k].carried.size(), 1);
        return carried;
    }

    std::size_t shards_;
    yvo::test_node::cluster nodes{{.nodes = 3}};
    yvo_handle_t handle = yvo_open_tcp();
    bool ready = false;
};

// Both times and their ratio, and each time per shard.
void report_per_shard(benchmark::State & state, double subject, double baseline, std::size_t shards)
{
    yvo::bench::report(state, subject, baseline);
    const double per_shard = 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(shards);
    state.counters["shards"] = static_cast<double>(shards);
    state.counters["subject_us_per_shard"] = subject * per_shard;
    state.counters["baseline_us_per_shard"] = baseline * per_shard;
}

// 1 000, 10 000 and 100 000 shards, three iterations each.
void shard_counts(benchmark::internal::Benchmark * run)
{
    run->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
    run->Iterations(yvo::bench::once_iterations(3));
}

// Times SET TTL (another time to live each iteration: every shard moves),
// then `beside(session, days, baseline)`, which adds the time of its timed
// part to `baseline` and says whether its calls succeeded.
template <typename Beside> void set_ttl_beside(benchmark::State & state, Beside && beside)
{
    const auto shards = yvo::bench::once_sized(static_cast<std::size_t>(state.range(0)));
    ttl_session session{shards};
    if (!session.ready) return state.SkipWithError("the tables could not be made");
    double subject = 0;
    double baseline = 0;
    std::uint64_t days = 1;
    for (auto _ : state) {
        ++days;
        const auto start = yvo::bench::clock_type::now();
        const yvo_error_t set = yvo_ts_set_ttl(session.handle, "moved", days * 86'400'000);
        subject += yvo::bench::seconds_since(start);
        if (set != yvo_e_ok || !beside(session, days, baseline)) return state.SkipWithError("a call failed");
    }
    if (session.read("moved") != shards) return state.SkipWithError("the moved table lost or doubled rows");
    report_per_shard(state, subject, baseline, shards);
}

void set_ttl_beside_reading_and_writing_the_rows(benchmark::State & state)
{
    set_ttl_beside(state, [](ttl_session & session, std::uint64_t, double & baseline) {
        const auto start = yvo::bench::clock_type::now();
        const std::size_t read = session.read("copied");
        const bool pushed = session.push("copied", yvo_exp_batch_push_truncate);
        baseline += yvo::bench::seconds_since(start);
        return read == session.shards_ && pushed;
    });
}

BENCHMARK(set_ttl_beside_reading_and_writing_the_rows)->Apply(shard_counts);

// The copy is made (untimed) with the time to live just set, filled, read
// back and dropped.
void set_ttl_beside_insert_select(benchmark::State & state)
{
    set_ttl_beside(state, [](ttl_session & session, std::uint64_t days, double & baseline) {
        const std::string copy = "inserted_" + std::to_string(days);
        if (!session.run("CREATE TABLE " + copy + " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h TTL " +
                         std::to_string(days) + "d"))
            return false;
        const auto start = yvo::bench::clock_type::now();
        const bool inserted = session.run("INSERT INTO " + copy + " SELECT $timestamp, v FROM copied");
        baseline += yvo::bench::seconds_since(start);
        return inserted && session.read(copy.c_str()) == session.shards_ && session.run("DROP TABLE " + copy);
    });
}

BENCHMARK(set_ttl_beside_insert_select)->Apply(shard_counts);

// What the nodes carry out a shard, once and untimed: for the change of the
// time to live and for the INSERT ... SELECT beside it (its table made and
// dropped outside the count), each message's list of requests counted by
// its elements. Most of either's time is the nodes' answering of these
// requests: a cut of the move's requests shows here without the noise of a
// timing.
void requests_a_shard_of_set_ttl_beside_insert_select(benchmark::State & state)
{
    const auto shards = yvo::bench::once_sized(static_cast<std::size_t>(state.range(0)));
    ttl_session session{shards, true};
    if (!session.ready) return state.SkipWithError("the tables could not be made");
    std::size_t moved = 0;
    std::size_t inserted = 0;
    for (auto _ : state) {
        std::size_t since = session.nodes.requests().size();
        if (yvo_ts_set_ttl(session.handle, "moved", 7 * 86'400'000) != yvo_e_ok)
            return state.SkipWithError("SET TTL failed");
        moved = session.carried_since(since);
        if (!session.run("CREATE TABLE inserted ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h TTL 7d"))
            return state.SkipWithError("the copy could not be made");
        since = session.nodes.requests().size();
        if (!session.run("INSERT INTO inserted SELECT $timestamp, v FROM copied"))
            return state.SkipWithError("INSERT ... SELECT failed");
        inserted = session.carried_since(since);
        if (!session.run("DROP TABLE inserted")) return state.SkipWithError("the copy could not be dropped");
    }
    const double per_shard = 1.0 / static_cast<double>(shards);
    state.counters["shards"] = static_cast<double>(shards);
    state.counters["subject_requests_per_shard"] = static_cast<double>(moved) * per_shard;
    state.counters["baseline_requests_per_shard"] = static_cast<double>(inserted) * per_shard;
    state.counters["ratio"] = inserted > 0 ? static_cast<double>(moved) / static_cast<double>(inserted) : 0.0;
}

BENCHMARK(requests_a_shard_of_set_ttl_beside_insert_select)
    ->Arg(1'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace YVO_FILE_ID
