// Statements over many rows as a user meets them: through yvo_query against
// `yvo-test-node --nodes 3` in a process of its own (YVO_TEST_NODE, or the
// one of this build tree), over two tables of 100 000 rows each, 100 ms
// apart from 2024-01-01 in shards of an hour (three shards a table, which
// the nodes share out): `trades` (price, qty) and `quotes` (bid, ask, 50 ms
// after each trade). Each statement is timed beside a baseline that reads the same
// rows plainly, the two in turn in each iteration:
//   asof_join_statement  `SELECT $timestamp, price, bid, ask FROM trades
//                  LEFT ASOF JOIN quotes IN RANGE(...)`, a row a trade; its
//                  baseline the two plain SELECTs of the same columns, one
//                  of each table
//   bars_statement  `SELECT $timestamp, first(price), max(price),
//                  min(price), last(price), sum(qty) FROM trades IN
//                  RANGE(...) GROUP BY 1min`, a bar a minute of the range's
//                  180 (the last 13 without a trade); its baseline `SELECT
//                  $timestamp, price, qty FROM trades IN RANGE(...)`
// Each reports the p50 of the statement ("p50_ms") and of its baseline
// ("baseline_p50_ms"), their ratio ("ratio"), the rows of the statement's
// result ("result_rows"), the points the statement and its baseline read
// ("scanned", "baseline_scanned"), and where their time goes: the client's
// CPU time a run ("client_cpu_ms", "baseline_client_cpu_ms") and the node
// process's ("node_cpu_ms", "baseline_node_cpu_ms"). The test node computes
// the bars' aggregations with its reference evaluator, a plain loop over
// the stored rows: its CPU time is the test node's, not a cluster's.

#include "node_statements.hpp"
#include "once_through.hpp"
#include "public_figures.hpp"
#include "support/node_process.hpp"
#include "support/process_figures.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;
using yvo::bench::run_statement;

const std::size_t table_rows = yvo::bench::once_sized<std::size_t>(100'000);
// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'704'067'200;
// The three hours that hold the rows (2 h 47 min of them, or 100 s in a
// run once through).
constexpr const char * whole_range = "IN RANGE(2024-01-01, +3h)";
constexpr std::size_t range_minutes = 180;

// What a run of a statement read and gave back.
struct statement_outcome
{
    bool ok = false;
    std::size_t rows = 0;
    std::size_t scanned = 0;
};

// The times of the runs of one side, and their CPU seconds.
struct timed_runs
{
    std::vector<double> seconds;
    double client_cpu = 0;
    double node_cpu = 0;
    statement_outcome last;
};

statement_outcome run_counted(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, text.c_str(), &result);
    statement_outcome outcome{error == yvo_e_ok, 0, 0};
    if (result != nullptr) {
        outcome.rows = result->row_count;
        outcome.scanned = result->scanned_point_count;
    }
    yvo_release(handle, result);
    if (!outcome.ok) std::fprintf(stderr, "%s: %s\n", text.c_str(), yvo_error(error));
    return outcome;
}

bool push_rows(yvo_handle_t handle, const char * table, std::int64_t offset_ms,
               const std::vector<yvo_exp_batch_push_column_t> & columns)
{
    std::vector<yvo_timespec_t> times(table_rows);
    for (std::size_t r = 0; r < table_rows; ++r) {
        const std::int64_t ms = static_cast<std::int64_t>(r) * 100 + offset_ms;
        times[r] = {first_second + ms / 1000, (ms % 1000) * 1'000'000};
    }
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table;
    pushed.data = {table_rows, columns.size(), times.data(), columns.data()};
    const yvo_error_t error = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &pushed, nullptr, 1);
    if (error != yvo_e_ok) std::fprintf(stderr, "push into %s: %s\n", table, yvo_error(error));
    return error == yvo_e_ok;
}

// A handle connected to the nodes, with both tables filled.
struct market
{
    yvo_handle_t handle = nullptr;
    bool ready = false;

    explicit market(const std::string & uri)
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, uri.c_str()) != yvo_e_ok) return;
        if (!run_statement(handle, "CREATE TABLE trades ($timestamp TIMESTAMP, price DOUBLE, qty INT64) "
                                   "SHARD_SIZE = 1h") ||
            !run_statement(handle, "CREATE TABLE quotes ($timestamp TIMESTAMP, bid DOUBLE, ask DOUBLE) "
                                   "SHARD_SIZE = 1h"))
            return;
        std::mt19937_64 rng{5};
        std::normal_distribution<double> step{0.0, 0.05};
        std::uniform_int_distribution<std::int64_t> lots{1, 10};
        std::vector<double> prices(table_rows), bids(table_rows), asks(table_rows);
        std::vector<std::int64_t> quantities(table_rows);
        double mid = 100.0;
        for (std::size_t r = 0; r < table_rows; ++r) {
            mid += step(rng);
            bids[r] = mid - 0.01;
            asks[r] = mid + 0.01;
            prices[r] = mid + step(rng) / 10;
            quantities[r] = lots(rng);
        }
        ready = push_rows(handle, "trades", 0,
                          {{"price", yvo_ts_column_double, prices.data()},
                           {"qty", yvo_ts_column_int64, quantities.data()}}) &&
                push_rows(
                    handle, "quotes", 50,
                    {{"bid", yvo_ts_column_double, bids.data()}, {"ask", yvo_ts_column_double, asks.data()}});
    }

    ~market()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    market(const market &) = delete;
    market & operator=(const market &) = delete;
};

// Times `statement` and its baseline (the statements run one after the
// other) in turn; the statement must give `rows` rows.
void time_beside_baseline(benchmark::State & state, const std::string & statement,
                          const std::vector<std::string> & baseline, std::size_t rows)
{
    yvo::test::node_process nodes{yvo::bench::node_program(), 3};
    market client{nodes.uri()};
    if (!client.ready) return state.SkipWithError("the tables could not be filled");
    const auto run = [&](const std::vector<std::string> & texts, timed_runs & runs) {
        const double client_before = yvo::test::cpu_seconds();
        const double node_before = yvo::test::cpu_seconds_of(nodes.id());
        const auto start = clock_type::now();
        statement_outcome outcome{true, 0, 0};
        for (const std::string & text : texts) {
            const statement_outcome one = run_counted(client.handle, text);
            outcome = {outcome.ok && one.ok, outcome.rows + one.rows, outcome.scanned + one.scanned};
        }
        runs.seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        runs.client_cpu += yvo::test::cpu_seconds() - client_before;
        runs.node_cpu += yvo::test::cpu_seconds_of(nodes.id()) - node_before;
        runs.last = outcome;
        return outcome.ok;
    };
    // The first runs make the connections and learn the tables.
    for (int warm = 0; warm < 2; ++warm) {
        timed_runs ignored;
        if (!run({statement}, ignored) || !run(baseline, ignored))
            return state.SkipWithError("a statement failed");
        if (ignored.last.rows == 0 || !ignored.last.ok)
            return state.SkipWithError("the baseline read nothing");
    }
    timed_runs subject;
    timed_runs plain;
    for (auto _ : state)
        if (!run({statement}, subject) || !run(baseline, plain))
            return state.SkipWithError("a statement failed");
    if (subject.last.rows != rows) return state.SkipWithError("the statement gave another number of rows");
    const double subject_p50 = yvo::bench::p50(subject.seconds);
    const double baseline_p50 = yvo::bench::p50(plain.seconds);
    const double runs = static_cast<double>(subject.seconds.size());
    state.counters["p50_ms"] = subject_p50 * 1e3;
    state.counters["baseline_p50_ms"] = baseline_p50 * 1e3;
    state.counters["ratio"] = baseline_p50 > 0 ? subject_p50 / baseline_p50 : 0.0;
    state.counters["result_rows"] = static_cast<double>(subject.last.rows);
    state.counters["scanned"] = static_cast<double>(subject.last.scanned);
    state.counters["baseline_scanned"] = static_cast<double>(plain.last.scanned);
    state.counters["client_cpu_ms"] = subject.client_cpu * 1e3 / runs;
    state.counters["node_cpu_ms"] = subject.node_cpu * 1e3 / runs;
    state.counters["baseline_client_cpu_ms"] = plain.client_cpu * 1e3 / runs;
    state.counters["baseline_node_cpu_ms"] = plain.node_cpu * 1e3 / runs;
}

void asof_join_statement(benchmark::State & state)
{
    const std::string range = whole_range;
    time_beside_baseline(
        state, "SELECT $timestamp, price, bid, ask FROM trades LEFT ASOF JOIN quotes " + range,
        {"SELECT $timestamp, price FROM trades " + range, "SELECT $timestamp, bid, ask FROM quotes " + range},
        table_rows);
}

void bars_statement(benchmark::State & state)
{
    const std::string range = whole_range;
    // A bar a minute of the range, those without a trade empty.
    time_beside_baseline(
        state,
        "SELECT $timestamp, first(price), max(price), min(price), last(price), sum(qty) FROM "
        "trades " +
            range + " GROUP BY 1min",
        {"SELECT $timestamp, price, qty FROM trades " + range}, range_minutes);
}

BENCHMARK(asof_join_statement)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(200));
BENCHMARK(bars_statement)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(200));

} // namespace YVO_FILE_ID
