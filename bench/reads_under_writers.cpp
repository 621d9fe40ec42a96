// Reads of a table that other threads keep writing, against three
// in-process test nodes: W writer threads (each with its own handle) commit
// into table "t" by turns with an INSERT and a transactional push, while one
// reader runs, one after the other, a count over a fixed day that no writer
// touches and a GROUP BY over the whole table.
//   reads_under_writers/W   W = 6 (a shared table) and W = 1
//
// Counters, over the run (YVO_BENCH_SECONDS, 20 by default):
//   count_p50_s, count_p99_s, count_max_s   the fixed-range count's times
//   group_p50_s, group_p99_s, group_max_s   the GROUP BY's times
//   reads, failed_reads, wrong_counts       reads made, failed, and counts of
//                                           the fixed day that were not its rows
//   refused_requests, refused_reads         read requests the nodes refused as
//                                           conflicts, and the reads they belonged to
//   retry_warnings                          warning lines of reads sent again
//   commits                                 the writers' committed statements

#include <yvo/yvo.h>

#include "node/test_node.hpp"
#include "once_through.hpp"
#include "support/time_literal.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'704'067'200;
constexpr std::int64_t day = 86'400;
constexpr std::size_t fixed_rows = 20'000;
// The writers' rows fall on the 59 days after the fixed one.
constexpr std::int64_t written_days = 59;
constexpr std::size_t rows_a_push = 50;
constexpr std::size_t rows_an_insert = 10;

std::chrono::seconds run_time()
{
    const char * text = std::getenv("YVO_BENCH_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds{seconds > 0 ? seconds : yvo::bench::once_through() ? 1 : 20};
}

std::atomic<std::uint64_t> retry_warnings{0};

void count_retry_warnings(yvo_log_level_t level, const std::uint64_t *, std::uint64_t, std::uint64_t,
                          const char * message, std::size_t size)
{
    if (level == yvo_log_warning &&
        std::string_view{message, size}.find("conflict") != std::string_view::npos)
        ++retry_warnings;
}

// The first failure of each statement, on standard error.
void report_failure(yvo_handle_t handle, const std::string & text)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    const std::lock_guard hold{lock};
    if (!reported.insert(text.substr(0, 40)).second) return;
    yvo_error_t code = yvo_e_ok;
    const yvo_string_t * message = nullptr;
    if (yvo_get_last_error(handle, &code, &message) != yvo_e_ok || message == nullptr) return;
    std::fprintf(stderr, "%.40s...: %.*s\n", text.c_str(), static_cast<int>(message->length), message->data);
    yvo_release(handle, message);
}

struct connected
{
    yvo_handle_t handle = nullptr;
    bool ready = false;

    explicit connected(const std::string & uri)
    {
        ready = yvo_open(&handle, yvo_p_tcp) == yvo_e_ok && yvo_connect(handle, uri.c_str()) == yvo_e_ok;
    }
    ~connected()
    {
        if (handle != nullptr) yvo_close(handle);
    }
    connected(const connected &) = delete;
    connected & operator=(const connected &) = delete;

    // The statement's first cell as an int64; -1 on a failure.
    std::int64_t first_cell(const std::string & text) const
    {
        yvo_query_result_t * result = nullptr;
        std::int64_t value = -1;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        if (code == yvo_e_ok && result != nullptr && result->row_count >= 1 && result->column_count >= 1)
            value = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
        else if (code != yvo_e_ok)
            report_failure(handle, text);
        if (result != nullptr) yvo_release(handle, result);
        return value;
    }

    bool push(const std::vector<std::int64_t> & seconds, std::int64_t nanoseconds,
              yvo_exp_batch_push_mode_t mode)
    {
        std::vector<yvo_timespec_t> times;
        for (const auto at : seconds)
            times.push_back({at, nanoseconds});
        const yvo_exp_batch_push_column_t values[] = {
            {"v", yvo_ts_column_int64, const_cast<std::int64_t *>(seconds.data())}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {seconds.size(), 1, times.data(), values};
        return yvo_exp_batch_push(handle, mode, &table, nullptr, 1) == yvo_e_ok;
    }
};

// Step `step` of writer `writer`: a row time among the written days.
std::int64_t written_second(std::size_t writer, std::uint64_t step, std::size_t row)
{
    const auto spread = static_cast<std::uint64_t>(written_days * day);
    const std::uint64_t offset = (writer * 7'919 + step * 104'729 + row * 613) % spread;
    return first_second + day + static_cast<std::int64_t>(offset);
}

using yvo::test::time_literal;

std::string insert_text(std::size_t writer, std::uint64_t step)
{
    std::string text = "INSERT INTO t ($timestamp, v) VALUES ";
    for (std::size_t r = 0; r < rows_an_insert; ++r) {
        const std::int64_t at = written_second(writer, step, r);
        text += r == 0 ? "" : ", ";
        text += "(" + time_literal(at) + ", " + std::to_string(at) + ")";
    }
    return text;
}

double at_rank(std::vector<double> times, double rank)
{
    if (times.empty()) return 0;
    std::ranges::sort(times);
    const auto index = static_cast<std::size_t>(rank * static_cast<double>(times.size() - 1) + 0.5);
    return times[std::min(index, times.size() - 1)];
}

void report_times(benchmark::State & state, const char * name, const std::vector<double> & times)
{
    state.counters[std::string{name} + "_p50_s"] = at_rank(times, 0.50);
    state.counters[std::string{name} + "_p99_s"] = at_rank(times, 0.99);
    state.counters[std::string{name} + "_max_s"] = at_rank(times, 1.0);
}

void reads_under_writers(benchmark::State & state)
{
    const auto writers = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        yvo::test_node::cluster nodes{{.nodes = 3}};
        nodes.keep_request_log(false);
        connected setup{nodes.uri()};
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"v", yvo_ts_column_int64}};
        if (!setup.ready || yvo_ts_create(setup.handle, "t", day * 1000, columns, 2) != yvo_e_ok) {
            state.SkipWithError("no table");
            return;
        }
        std::vector<std::int64_t> fixed;
        for (std::size_t r = 0; r < fixed_rows; ++r)
            fixed.push_back(first_second + static_cast<std::int64_t>(r) * 4);
        if (!setup.push(fixed, 0, yvo_exp_batch_push_transactional)) {
            state.SkipWithError("no rows");
            return;
        }
        yvo_log_callback_id_t callback = yvo_log_invalid_callback_id;
        yvo_log_add_callback(&count_retry_warnings, &callback);
        retry_warnings = 0;

        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> commits{0}, failed_writes{0};
        std::vector<std::thread> threads;
        for (std::size_t w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                connected own{nodes.uri()};
                for (std::uint64_t step = 0; own.ready && !stop; ++step) {
                    bool done = false;
                    if (step % 2 == 0) {
                        std::vector<std::int64_t> seconds;
                        for (std::size_t r = 0; r < rows_a_push; ++r)
                            seconds.push_back(written_second(w, step, r));
                        done = own.push(seconds, static_cast<std::int64_t>(step % 1'000'000'000),
                                        yvo_exp_batch_push_transactional);
                    } else {
                        yvo_query_result_t * result = nullptr;
                        done = yvo_query(own.handle, insert_text(w, step).c_str(), &result) == yvo_e_ok;
                        if (result != nullptr) yvo_release(own.handle, result);
                    }
                    ++(done ? commits : failed_writes);
                }
            });
        }

        std::vector<double> count_times, group_times;
        std::uint64_t failed = 0, wrong = 0;
        const auto timed = [](auto && read) {
            const auto began = std::chrono::steady_clock::now();
            const std::int64_t value = read();
            return std::pair{value,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
        };
        const auto end = std::chrono::steady_clock::now() + run_time();
        while (std::chrono::steady_clock::now() < end) {
            const auto [count, count_s] =
                timed([&] { return setup.first_cell("SELECT count(v) FROM t IN RANGE(2024-01-01, +1d)"); });
            count_times.push_back(count_s);
            if (count < 0)
                ++failed;
            else if (count != static_cast<std::int64_t>(fixed_rows))
                ++wrong;
            const auto [groups, group_s] = timed([&] {
                return setup.first_cell(
                    "SELECT $timestamp, count(v), sum(v) FROM t IN RANGE(2024-01-01, +60d) GROUP BY 1d");
            });
            group_times.push_back(group_s);
            if (groups < 0) ++failed;
        }
        stop = true;
        for (auto & thread : threads)
            thread.join();
        if (callback != yvo_log_invalid_callback_id) yvo_log_remove_callback(callback);

        yvo::test_node::read_snapshots::refusal_counts refused;
        nodes.change_stores([&](yvo::test_node::stores & data) { refused = data.snapshots.refusals(); });
        report_times(state, "count", count_times);
        report_times(state, "group", group_times);
        state.counters["reads"] = static_cast<double>(count_times.size() + group_times.size());
        state.counters["failed_reads"] = static_cast<double>(failed);
        state.counters["wrong_counts"] = static_cast<double>(wrong);
        state.counters["refused_requests"] = static_cast<double>(refused.requests);
        state.counters["refused_reads"] = static_cast<double>(refused.reads);
        state.counters["retry_warnings"] = static_cast<double>(retry_warnings.load());
        state.counters["commits"] = static_cast<double>(commits.load());
        state.counters["failed_writes"] = static_cast<double>(failed_writes.load());
    }
}

BENCHMARK(reads_under_writers)
    ->Arg(6)
    ->Arg(1)
    ->Iterations(yvo::bench::once_iterations(1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace YVO_FILE_ID
