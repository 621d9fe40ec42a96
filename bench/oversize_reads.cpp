// A whole-table SELECT whose nodes' answers are larger than the handle's
// input buffer, beside the same SELECT on a handle whose buffer holds them,
// in the same run, end to end against three test nodes on loopback: rows of
// a double and a short string in twelve daily shards, read without a range.
// The small buffer's read is asked again from where the table's rows lie, in
// pieces that each fit; the ratio is what the pieces cost beside one read.

#include "node/test_node.hpp"
#include "once_through.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;
constexpr std::int64_t first_day = 1'704'067'200; // 2024-01-01
constexpr std::int64_t days = 12;

struct daily_table
{
    yvo::test_node::cluster nodes{{.nodes = 3}};
    yvo_handle_t roomy = nullptr;
    yvo_handle_t small = nullptr;
    std::size_t rows = 0;
    bool ready = false;

    explicit daily_table(std::size_t row_count, std::size_t buffer) : rows{row_count}
    {
        for (yvo_handle_t * h : {&roomy, &small})
            if (yvo_open(h, yvo_p_tcp) != yvo_e_ok || yvo_connect(*h, nodes.uri().c_str()) != yvo_e_ok)
                return;
        if (yvo_option_set_client_max_in_buf_size(small, buffer) != yvo_e_ok) return;
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double},
                                                {"s", yvo_ts_column_string}};
        if (yvo_ts_create(roomy, "days", 86'400'000, columns, 3) != yvo_e_ok) return;
        std::vector<yvo_timespec_t> times;
        std::vector<double> xs;
        std::vector<std::string> texts;
        std::vector<yvo_string_t> strings;
        const std::int64_t step_ns = days * 86'400'000'000'000 / static_cast<std::int64_t>(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::int64_t ns = static_cast<std::int64_t>(r) * step_ns;
            times.push_back({first_day + ns / 1'000'000'000, ns % 1'000'000'000});
            xs.push_back(static_cast<double>(r));
            texts.push_back("s" + std::to_string(r % 97));
        }
        for (const auto & text : texts)
            strings.push_back({text.data(), text.size()});
        const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_double, xs.data()},
                                                    {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "days";
        table.data = {times.size(), 2, times.data(), data};
        ready = yvo_exp_batch_push(roomy, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }
    ~daily_table()
    {
        yvo_close(small);
        yvo_close(roomy);
    }
};

// The rows the whole-table SELECT gives on `handle`; 0 when it fails.
std::size_t whole_select(yvo_handle_t handle)
{
    yvo_query_result_t * result = nullptr;
    std::size_t rows = 0;
    if (yvo_query(handle, "SELECT $timestamp, x FROM days", &result) == yvo_e_ok && result != nullptr)
        rows = result->row_count;
    yvo_release(handle, result);
    return rows;
}

// Argument: the buffer of the small handle, in KiB.
void whole_select_through_a_small_buffer(benchmark::State & state)
{
    daily_table t{yvo::bench::once_sized<std::size_t>(1'000'000),
                  static_cast<std::size_t>(state.range(0)) * 1024};
    if (!t.ready) return state.SkipWithError("the table could not be made");
    if (whole_select(t.roomy) != t.rows || whole_select(t.small) != t.rows)
        return state.SkipWithError("a read missed rows");
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (whole_select(t.small) != t.rows) return state.SkipWithError("the read in pieces failed");
        subject += std::chrono::duration<double>(clock_type::now() - t0).count();
        t0 = clock_type::now();
        if (whole_select(t.roomy) != t.rows) return state.SkipWithError("the read in one failed");
        baseline += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(t.rows);
    state.counters["pieces_ms"] = subject * 1e3 / n;
    state.counters["whole_ms"] = baseline * 1e3 / n;
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0.0;
}

BENCHMARK(whole_select_through_a_small_buffer)
    ->Arg(256)
    ->Arg(1'024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
