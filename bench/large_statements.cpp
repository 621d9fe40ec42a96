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
// Each reports the figures of statements_beside_baseline.hpp: the p50 of
// the statement and of its baseline, their ratio, and the CPU time of the
// client and of the node process a run. The test node computes the bars'
// aggregations with its reference evaluator, a plain loop over the stored
// rows: its CPU time is the test node's, not a cluster's.

#include "once_through.hpp"
#include "public_figures.hpp"
#include "statements_beside_baseline.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::bench::run_statement;

const std::size_t table_rows = yvo::bench::once_sized<std::size_t>(100'000);
// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'704'067'200;
// The three hours that hold the rows (2 h 47 min of them, or 100 s in a
// run once through).
constexpr const char * whole_range = "IN RANGE(2024-01-01, +3h)";
constexpr std::size_t range_minutes = 180;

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

// Times `statement` beside its baseline against three nodes; the statement
// must give `rows` rows.
void time_beside_baseline(benchmark::State & state, const std::string & statement,
                          const std::vector<std::string> & baseline, std::size_t rows)
{
    yvo::test::node_process nodes{yvo::bench::node_program(), 3};
    market client{nodes.uri()};
    if (!client.ready) return state.SkipWithError("the tables could not be filled");
    yvo::bench::time_beside_baseline(state, nodes, client.handle, statement, baseline, rows);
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
