// What a dashboard asks of many rows, through yvo_query against
// `yvo-test-node --nodes N` in a process of its own (YVO_TEST_NODE, or the
// one of this build tree), N = 1 and 3: a table `requests` ($timestamp,
// service STRING, latency_ms DOUBLE) of R rows over the 13 hours from
// 2024-01-01 in hourly shards, R = 63 700 and 637 000 (a hundredth of each in
// a run once through). Row r: its time r * 13 h / R after the first,
// service r % 7 of seven names, latency_ms k / 100 with q = (r * 2654435761)
// mod 2^32 mod 100 000 and k = 200 + q * q / 250 000 (integer division): 2 to
// 402 ms, most of them low. bench/duckdb_dashboard.mjs makes the same rows
// in DuckDB and times the same questions there.
//   top_latencies_statement  `SELECT $timestamp, service, latency_ms FROM
//                  requests IN RANGE(...) ORDER BY latency_ms DESC LIMIT
//                  10`, the ten slowest requests
//   sorted_latencies_statement  the same without LIMIT: every row sorted
//   latency_percentiles_statement  `SELECT $timestamp, service,
//                  quantile(latency_ms, 0.5), quantile(latency_ms, 0.95),
//                  quantile(latency_ms, 0.99) FROM requests IN RANGE(...)
//                  GROUP BY 1min, service`, 5 460 cells (a minute and a
//                  service) at either size
//   latency_tdigest_percentiles_statement  the same quantiles by tdigest
//                  (quantile(latency_ms, 0.5, tdigest), ...)
// each beside `SELECT $timestamp, service, latency_ms FROM requests IN
// RANGE(...)`, the rows both read, with the figures of
// statements_beside_baseline.hpp (p50s, their ratio, the client's and the
// nodes' CPU time a run). Run at two sizes, the ratio shows whether the
// statement stays linear in the rows.

#include "dashboard_rows.hpp"
#include "once_through.hpp"
#include "public_figures.hpp"
#include "statements_beside_baseline.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using yvo::bench::run_statement;

using yvo::bench::dashboard::latency_ms;
using yvo::bench::dashboard::services;
using yvo::bench::dashboard::span_ns;

constexpr const char * whole_range = "IN RANGE(2024-01-01, +13h)";
constexpr const char * plain_read = "SELECT $timestamp, service, latency_ms FROM requests ";

// A handle connected to the nodes, with `requests` filled; `cells` counts
// the minutes and services that hold rows.
struct dashboard
{
    yvo_handle_t handle = nullptr;
    bool ready = false;
    std::size_t cells = 0;

    dashboard(const std::string & uri, std::size_t rows)
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, uri.c_str()) != yvo_e_ok) return;
        if (!run_statement(handle, "CREATE TABLE requests ($timestamp TIMESTAMP, service STRING, latency_ms "
                                   "DOUBLE) SHARD_SIZE = 1h"))
            return;
        std::vector<yvo_timespec_t> times(rows);
        std::vector<yvo_string_t> names(rows);
        std::vector<double> latencies(rows);
        std::set<std::pair<std::int64_t, std::size_t>> occupied;
        const auto step = span_ns / static_cast<std::int64_t>(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::int64_t ns = static_cast<std::int64_t>(r) * step;
            times[r] = {yvo::bench::dashboard::first_second + ns / 1'000'000'000, ns % 1'000'000'000};
            const char * service = services[r % services.size()];
            names[r] = {service, std::char_traits<char>::length(service)};
            latencies[r] = latency_ms(r);
            occupied.emplace(ns / 60'000'000'000, r % services.size());
        }
        cells = occupied.size();
        const std::vector<yvo_exp_batch_push_column_t> columns{
            {"service", yvo_ts_column_string, names.data()},
            {"latency_ms", yvo_ts_column_double, latencies.data()}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = "requests";
        pushed.data = {rows, columns.size(), times.data(), columns.data()};
        const yvo_error_t error = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &pushed, nullptr, 1);
        if (error != yvo_e_ok) std::fprintf(stderr, "push into requests: %s\n", yvo_error(error));
        ready = error == yvo_e_ok;
    }

    ~dashboard()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    dashboard(const dashboard &) = delete;
    dashboard & operator=(const dashboard &) = delete;
};

// The statement `rows_of(cells)` gives beside the plain read, on the nodes
// and rows of the benchmark's arguments.
template <typename Rows>
void time_beside_plain_read(benchmark::State & state, const std::string & statement, Rows rows_of)
{
    const auto rows = yvo::bench::once_sized<std::size_t>(static_cast<std::size_t>(state.range(0)));
    yvo::test::node_process nodes{yvo::bench::node_program(), static_cast<int>(state.range(1))};
    dashboard client{nodes.uri(), rows};
    if (!client.ready) return state.SkipWithError("the table could not be filled");
    yvo::bench::time_beside_baseline(state, nodes, client.handle, statement,
                                     {std::string{plain_read} + whole_range}, rows_of(client.cells));
}

void top_latencies_statement(benchmark::State & state)
{
    time_beside_plain_read(state,
                           std::string{plain_read} + whole_range + " ORDER BY latency_ms DESC LIMIT 10",
                           [](std::size_t) { return std::size_t{10}; });
}

void sorted_latencies_statement(benchmark::State & state)
{
    time_beside_plain_read(
        state, std::string{plain_read} + whole_range + " ORDER BY latency_ms DESC", [&state](std::size_t) {
            return yvo::bench::once_sized<std::size_t>(static_cast<std::size_t>(state.range(0)));
        });
}

// The three quantiles by `method` ("" for the default, histogram).
void percentiles_by(benchmark::State & state, const std::string & method)
{
    std::string items;
    for (const char * level : {"0.5", "0.95", "0.99"})
        items += std::string{", quantile(latency_ms, "} + level + method + ")";
    time_beside_plain_read(state,
                           "SELECT $timestamp, service" + items + " FROM requests " + whole_range +
                               " GROUP BY 1min, service",
                           [](std::size_t cells) { return cells; });
}

void latency_percentiles_statement(benchmark::State & state)
{
    percentiles_by(state, "");
}

void latency_tdigest_percentiles_statement(benchmark::State & state)
{
    percentiles_by(state, ", tdigest");
}

void sizes_and_nodes(benchmark::internal::Benchmark * b)
{
    for (const std::int64_t nodes : {1, 3})
        for (const std::int64_t rows : {63'700, 637'000})
            b->Args({rows, nodes});
    b->ArgNames({"rows", "nodes"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(yvo::bench::once_iterations(20));
}

BENCHMARK(top_latencies_statement)->Apply(sizes_and_nodes);
BENCHMARK(sorted_latencies_statement)->Apply(sizes_and_nodes);
BENCHMARK(latency_percentiles_statement)->Apply(sizes_and_nodes);
BENCHMARK(latency_tdigest_percentiles_statement)->Apply(sizes_and_nodes);

} // namespace YVO_FILE_ID
