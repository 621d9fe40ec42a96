// Window aggregations over a frame that slides, as a user meets them: the
// statements through yvo_query against three test nodes, in this process or
// the cluster that YVO_BENCH_NODES names (bench/duckdb_window_frames.mjs
// starts `yvo-test-node --nodes 3` for it and times DuckDB on the same rows
// in the same run). The table w holds 1 M rows ten a second from
// 2024-01-01, x = (r % 977) * 0.001, in daily shards; an hour's frame holds
// 36 001 rows.
//   statement_hour_frame_sum:  SELECT $timestamp, x, sum(x) OVER
//     (RANGE($timestamp - 1h, $timestamp)) AS r FROM w
//   statement_hour_frame_five: the same frame under sum, count, avg, min
//     and max
//   statement_moving_sum_hour: moving_sum(x, 1h), the transformation over
//     the hour before each row
// each beside `SELECT $timestamp, x FROM w` (the rows the window reads) in
// the same iteration. The counter "ratio" is subject time over baseline
// time; "checksum" is the sum of the last column's cells, which the DuckDB
// script compares with DuckDB's answer.

#include "outside_nodes.hpp"
#include "side_by_side.hpp"

#include "node/test_node.hpp"
#include "once_through.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);
const std::size_t rows_a_push = yvo::bench::once_sized<std::size_t>(100'000);
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01
constexpr std::int64_t rows_a_second = 10;
constexpr std::uint64_t day_ms = 86'400'000;

struct answer
{
    std::size_t rows = 0;
    double checksum = 0;
};

struct session
{
    std::optional<yvo::test_node::cluster> nodes;
    yvo_handle_t handle = nullptr;
    bool ready = false;

    session()
    {
        const char * outside = yvo::bench::outside_nodes();
        const std::string uri = outside != nullptr ? outside : nodes.emplace().uri();
        ready = yvo_open(&handle, yvo_p_tcp) == yvo_e_ok && yvo_connect(handle, uri.c_str()) == yvo_e_ok;
        // An outside cluster may keep the table of an earlier run.
        if (ready && !nodes) yvo_remove(handle, "w");
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double}};
        ready = ready && yvo_ts_create(handle, "w", day_ms, columns, 2) == yvo_e_ok;
        std::vector<yvo_timespec_t> times(rows_a_push);
        std::vector<double> xs(rows_a_push);
        for (std::size_t first = 0; ready && first < row_count; first += rows_a_push) {
            for (std::size_t i = 0; i < rows_a_push; ++i) {
                const auto r = static_cast<std::int64_t>(first + i);
                times[i] = {first_second + r / rows_a_second,
                            (r % rows_a_second) * (1'000'000'000 / rows_a_second)};
                xs[i] = static_cast<double>(r % 977) * 0.001;
            }
            const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()}};
            yvo_exp_batch_push_table_t table{};
            table.name = "w";
            table.data = {rows_a_push, 1, times.data(), values};
            ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
        }
    }

    ~session()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    session(const session &) = delete;
    session & operator=(const session &) = delete;

    // The rows of a statement and the sum of its last column's numbers.
    answer run(const char * text) const
    {
        yvo_query_result_t * result = nullptr;
        if (yvo_query(handle, text, &result) != yvo_e_ok || result == nullptr) return {};
        answer a{result->row_count, 0};
        for (std::size_t r = 0; r < result->row_count; ++r) {
            const yvo_point_result_t & cell = result->rows[r][result->column_count - 1];
            if (cell.type == yvo_query_result_double)
                a.checksum += std::bit_cast<double>(cell.payload[0]);
            else if (cell.type == yvo_query_result_int64 || cell.type == yvo_query_result_count)
                a.checksum += static_cast<double>(static_cast<std::int64_t>(cell.payload[0]));
        }
        yvo_release(handle, result);
        return a;
    }
};

session & shared_session()
{
    static session s;
    return s;
}

constexpr const char * plain_select = "SELECT $timestamp, x FROM w";

void statement_beside_plain_select(benchmark::State & state, const char * statement)
{
    const session & s = shared_session();
    if (!s.ready) return state.SkipWithError("the table could not be filled");
    answer subject;
    yvo::bench::side_by_side(
        state,
        [&] {
            subject = s.run(statement);
            return subject.rows;
        },
        [&] { return s.run(plain_select).rows; });
    if (subject.rows != row_count) return state.SkipWithError("the statement did not return every row");
    state.counters["rows"] = static_cast<double>(subject.rows);
    state.counters["checksum"] = subject.checksum;
}

void statement_hour_frame_sum(benchmark::State & state)
{
    statement_beside_plain_select(
        state, "SELECT $timestamp, x, sum(x) OVER (RANGE($timestamp - 1h, $timestamp)) AS r FROM w");
}

void statement_hour_frame_five(benchmark::State & state)
{
    statement_beside_plain_select(state,
                                  "SELECT $timestamp, x, sum(x) OVER (w) AS s, count(x) OVER (w) AS n, "
                                  "avg(x) OVER (w) AS a, min(x) OVER (w) AS lo, max(x) OVER (w) AS hi "
                                  "FROM w WINDOW w AS (RANGE($timestamp - 1h, $timestamp))");
}

void statement_moving_sum_hour(benchmark::State & state)
{
    statement_beside_plain_select(state, "SELECT $timestamp, x, moving_sum(x, 1h) AS r FROM w");
}

BENCHMARK(statement_hour_frame_sum)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_hour_frame_five)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_moving_sum_hour)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
