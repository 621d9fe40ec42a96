// Reads while every node of the cluster is stopped, as a node process under
// SIGSTOP is: connections are accepted by the system and nothing is read or
// answered, pings included. Each reader ends as its header says: a read the
// nodes leave unanswered is sent again twice, 100 ms and then 200 ms later,
// and fails with the time-out within three time-outs and the pauses; nodes
// that answer again within that bound give every row, once.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "hourly_table.hpp"
#include "scratch_folder.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using std::chrono::milliseconds;

constexpr int timeout_ms = 1'000;
constexpr int node_count = 2;
constexpr std::int64_t base_s = 1'700'000'000;
constexpr std::int64_t hours = 48;
const yvo_ts_range_t whole{{base_s, 0}, {base_s + hours * 3'600, 0}};

// Three attempts of one time-out each and the two pauses between them.
constexpr milliseconds bound{3 * timeout_ms + 100 + 200};
// Beyond that, each attempt does the read's work again (the calls around
// the read, the schema, a COPY's file): up to four times what the same read
// takes of nodes that answer, timed in the same run, so that the bound
// follows the machine's load; and a margin for the timers, well under one
// more time-out on a quiet machine.
constexpr double works = 4;
constexpr milliseconds margin{600};
// Timers never end early; a little for the clock's reading.
constexpr milliseconds early{30};

// Table "hourly": `v` = 0 ... 47, one row an hour in hourly shards that both
// nodes own, read four shards a pass so that a read takes many passes.
struct stopped_cluster : connected_cluster
{
    stopped_cluster() : connected_cluster{node_count}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, timeout_ms), yvo_e_ok);
        create_hourly_table(handle, "hourly", base_s, hours);
        EXPECT_EQ(yvo_option_set_client_max_batch_load(handle, 4), yvo_e_ok);
    }
    ~stopped_cluster()
    {
        if (waker_.joinable()) waker_.join();
        resume();
    }

    // How long stop() stops the nodes: for good (until the cluster ends)
    // with none.
    std::optional<milliseconds> stopped_for;
    // False for the baseline: stop() only notes the time.
    bool stops = true;
    std::chrono::steady_clock::time_point stopped_at;

    void stop()
    {
        stopped_at = std::chrono::steady_clock::now();
        if (!stops) return;
        for (std::size_t n = 0; n < node_count; ++n)
            nodes.suspend(n);
        if (stopped_for)
            waker_ = std::jthread{[this, at = stopped_at + *stopped_for] {
                std::this_thread::sleep_until(at);
                resume();
            }};
    }
    void resume()
    {
        for (std::size_t n = 0; n < node_count; ++n)
            nodes.resume(n);
    }

  private:
    std::jthread waker_;
};

// What a read gave: its code and the values of `v` it handed out.
struct read_outcome
{
    // Made from the code of the call that opens the read; the values come
    // as its blocks are read.
    explicit read_outcome(yvo_error_t opened = yvo_e_ok) : code{opened} {}

    yvo_error_t code = yvo_e_ok;
    std::vector<std::int64_t> values;
};

// Every row left in a bulk reader, block by block.
void read_blocks(yvo_handle_t handle, yvo_bulk_reader_t reader, read_outcome & done)
{
    for (;;) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        done.code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (data != nullptr && data->column_count == 1) {
            const auto * values = static_cast<const std::int64_t *>(data->columns[0].data);
            done.values.insert(done.values.end(), values, values + data->row_count);
        }
        yvo_release(handle, data);
        if (done.code != yvo_e_ok) break;
    }
    if (done.code == yvo_e_iterator_end) done.code = yvo_e_ok;
}

read_outcome bulk_fetch(stopped_cluster & c, const yvo_bulk_reader_table_t & table)
{
    const char * columns[] = {"v"};
    yvo_bulk_reader_t reader = nullptr;
    c.stop();
    read_outcome done{yvo_bulk_reader_fetch(c.handle, columns, 1, &table, 1, &reader)};
    if (done.code == yvo_e_ok) read_blocks(c.handle, reader, done);
    yvo_release(c.handle, reader);
    return done;
}

const yvo_ts_column_info_t local_columns[] = {{"v", yvo_ts_column_int64}};

// A local table reader of `v`, made before the nodes stop.
yvo_local_table_t local_reader(stopped_cluster & c)
{
    yvo_local_table_t reader = nullptr;
    EXPECT_EQ(yvo_ts_local_table_init(c.handle, "hourly", local_columns, 1, &reader), yvo_e_ok);
    return reader;
}

// The rows of a local table reader once `done` read its ranges; releases it.
read_outcome rows_of(stopped_cluster & c, yvo_local_table_t reader, read_outcome done)
{
    yvo_timespec_t time{};
    while (done.code == yvo_e_ok && yvo_ts_table_next_row(reader, &time) == yvo_e_ok) {
        std::int64_t value = 0;
        EXPECT_EQ(yvo_ts_row_get_int64(reader, 0, &value), yvo_e_ok);
        done.values.push_back(value);
    }
    yvo_release(c.handle, reader);
    return done;
}

// The `v` values of a CSV file with one column.
std::vector<std::int64_t> csv_values(const std::filesystem::path & file)
{
    std::ifstream in{file};
    std::vector<std::int64_t> values;
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line))
        values.push_back(std::strtoll(line.c_str(), nullptr, 10));
    return values;
}

struct stopped_read
{
    const char * reader;
    // Prepares the reader, stops the nodes (c.stop()) and reads.
    std::function<read_outcome(stopped_cluster &, const scratch_folder &)> read;
};

const stopped_read stopped_reads[] = {
    {"yvo_bulk_reader_fetch of a whole table",
     [](stopped_cluster & c, const scratch_folder &) {
         return bulk_fetch(c, yvo_bulk_reader_table_t{"hourly", nullptr, 0});
     }},
    {"yvo_bulk_reader_fetch of a range",
     [](stopped_cluster & c, const scratch_folder &) {
         return bulk_fetch(c, yvo_bulk_reader_table_t{"hourly", &whole, 1});
     }},
    {"yvo_bulk_reader_get_data",
     [](stopped_cluster & c, const scratch_folder &) {
         const char * columns[] = {"v"};
         const yvo_bulk_reader_table_t table{"hourly", &whole, 1};
         yvo_bulk_reader_t reader = nullptr;
         read_outcome done{yvo_bulk_reader_fetch(c.handle, columns, 1, &table, 1, &reader)};
         EXPECT_EQ(done.code, yvo_e_ok);
         c.stop();
         read_blocks(c.handle, reader, done);
         yvo_release(c.handle, reader);
         return done;
     }},
    {"COPY",
     [](stopped_cluster & c, const scratch_folder & folder) {
         const auto target = folder.path / "copy.csv";
         c.stop();
         yvo_query_result_t * result = nullptr;
         read_outcome done{yvo_query(
             c.handle, ("COPY (SELECT v FROM hourly) INTO '" + target.string() + "' FORMAT CSV").c_str(),
             &result)};
         yvo_release(c.handle, result);
         if (done.code == yvo_e_ok) done.values = csv_values(target);
         return done;
     }},
    {"yvo_ts_local_table_init and yvo_ts_table_get_ranges",
     [](stopped_cluster & c, const scratch_folder &) {
         yvo_local_table_t reader = nullptr;
         c.stop();
         read_outcome done{yvo_ts_local_table_init(c.handle, "hourly", local_columns, 1, &reader)};
         if (done.code == yvo_e_ok) done.code = yvo_ts_table_get_ranges(reader, &whole, 1);
         return rows_of(c, reader, done);
     }},
    {"yvo_ts_table_get_ranges",
     [](stopped_cluster & c, const scratch_folder &) {
         yvo_local_table_t reader = local_reader(c);
         c.stop();
         read_outcome done{yvo_ts_table_get_ranges(reader, &whole, 1)};
         return rows_of(c, reader, done);
     }},
    {"yvo_ts_table_stream_ranges",
     [](stopped_cluster & c, const scratch_folder &) {
         yvo_local_table_t reader = local_reader(c);
         c.stop();
         read_outcome done{yvo_ts_table_stream_ranges(reader, &whole, 1)};
         return rows_of(c, reader, done);
     }},
};

// One read on a fresh cluster whose nodes stay stopped for `stopped` (for
// good with none), or never stop when `stops` is false, timed from the stop.
struct measured_read
{
    read_outcome outcome;
    milliseconds took{0};
    std::pair<yvo_error_t, std::string> last;

    measured_read(const stopped_read & read, std::optional<milliseconds> stopped, bool stops = true)
    {
        stopped_cluster c;
        c.stopped_for = stopped;
        c.stops = stops;
        scratch_folder folder{"stopped_reads"};
        outcome = read.read(c, folder);
        took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - c.stopped_at);
        c.resume();
        last = last_error(c.handle);
        const std::string how = !stops    ? "never"
                                : stopped ? std::to_string(stopped->count()) + " ms"
                                          : "for good";
        std::printf("%-52s stopped %s: code 0x%08X, %zu rows in %lld ms; \"%s\"\n", read.reader, how.c_str(),
                    outcome.code, outcome.values.size(), static_cast<long long>(took.count()),
                    last.second.c_str());
    }
};

// The bound of a read whose nodes stop: its attempts' time-outs and pauses,
// and its work, measured by the same read of nodes that answer.
yvo::test::time_bound read_bound(const stopped_read & read)
{
    const measured_read plain{read, std::nullopt, false};
    EXPECT_EQ(plain.outcome.code, yvo_e_ok) << plain.last.second;
    return {.waits = bound,
            .waits_are = "three time-outs and the pauses between them",
            .baselines = {{works, plain.took, "the same read of nodes that answer"}},
            .margin = margin};
}

std::vector<std::int64_t> every_value()
{
    std::vector<std::int64_t> values(hours);
    std::iota(values.begin(), values.end(), 0);
    return values;
}

// Nodes that never answer: each read is sent again twice and ends with the
// time-out once three attempts and the pauses have passed, not before (it
// was not sent again) and not long after (some step waited on its own).
TEST(stopped_node_reads, a_read_of_stopped_nodes_ends_with_the_time_out_after_three_attempts)
{
    for (const auto & read : stopped_reads) {
        SCOPED_TRACE(read.reader);
        const auto most = read_bound(read);
        const measured_read got{read, std::nullopt};
        EXPECT_EQ(got.outcome.code, yvo_e_timeout) << got.last.second;
        EXPECT_EQ(got.last.first, yvo_e_timeout);
        EXPECT_TRUE(got.outcome.values.empty());
        EXPECT_GE(got.took, bound - early);
        EXPECT_TRUE(yvo::test::within(got.took, most));
    }
}

// Nodes that answer again after one and a half time-outs, within the
// second attempt: the read succeeds with every row once, the first
// attempt's late answers dropped.
TEST(stopped_node_reads, a_read_of_nodes_that_answer_again_within_the_bound_gives_every_row_once)
{
    for (const auto & read : stopped_reads) {
        SCOPED_TRACE(read.reader);
        const auto most = read_bound(read);
        const measured_read got{read, milliseconds{timeout_ms * 3 / 2}};
        EXPECT_EQ(got.outcome.code, yvo_e_ok) << got.last.second;
        auto values = got.outcome.values;
        std::ranges::sort(values);
        EXPECT_EQ(values, every_value());
        EXPECT_TRUE(yvo::test::within(got.took, most));
    }
}

} // namespace YVO_FILE_ID
