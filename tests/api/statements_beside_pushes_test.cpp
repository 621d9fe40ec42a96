// Statements run from many threads beside pushes, on one handle that every
// thread shares and on a handle per thread: every call succeeds, no count
// runs past what was pushed, and at the end every row pushed is there once.
// The ThreadSanitizer run (scripts/tsan) takes this binary.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

constexpr std::int64_t day = 86'400;
constexpr int threads = 16;
constexpr int operations = 40;
constexpr std::int64_t rows_per_push = 50;

// Every pusher writes rows of its own seconds, spread over four daily
// shards; the statements read them in several ways.
const std::array<const char *, 4> statements{
    "SELECT count(n) FROM t IN RANGE(1970-01-01, +1y)",
    "SELECT $timestamp, count(n), sum(n) FROM t IN RANGE(1970-01-01, 1970-01-05) GROUP BY 1d",
    "SELECT $timestamp, n FROM t IN RANGE(1970-01-01, +1y) WHERE n >= 0 LIMIT 20",
    "SELECT count(n) FROM t IN RANGE(1970-01-02, 1970-01-03) WHERE n > 100000",
};

// Pushes one block of the pusher's rows: the k-th push of pusher p holds the
// seconds p, p + threads, ... of its block, in the day k % 4.
yvo_error_t push_block(yvo_handle_t handle, int pusher, int k)
{
    std::vector<yvo_timespec_t> stamps;
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < rows_per_push; ++i) {
        const std::int64_t second = (k % 4) * day + 1 + (k / 4 * rows_per_push + i) * threads + pusher;
        stamps.push_back({second, 0});
        values.push_back(second);
    }
    const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {values.size(), 1, stamps.data(), data};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1);
}

// What a result of one cell holds, 0 for any other result, -1 when the
// statement fails.
std::int64_t counted(yvo_handle_t handle, const char * statement)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, statement, &result);
    std::int64_t count = code == yvo_e_ok ? 0 : -1;
    if (code == yvo_e_ok && result != nullptr && result->row_count == 1 && result->column_count == 1)
        count = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
    if (result != nullptr) yvo_release(handle, result);
    return count;
}

struct tally
{
    std::atomic<int> pushes{0};
    std::atomic<int> statements{0};
    std::atomic<int> failed{0};
    std::atomic<int> counts_past_the_pushed{0};
};

// Half the threads push, the other half run statements, until each has made
// its operations; `handle_of` gives the handle a thread uses.
template <typename HandleOf> void run_beside(HandleOf handle_of, tally & seen)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            const yvo_handle_t handle = handle_of(t);
            ++ready;
            while (ready < threads)
                std::this_thread::yield();
            for (int k = 0; k < operations; ++k) {
                if (t % 2 == 0) {
                    if (push_block(handle, t, k) == yvo_e_ok)
                        ++seen.pushes;
                    else
                        ++seen.failed;
                    continue;
                }
                const char * statement = statements[static_cast<std::size_t>(t + k) % statements.size()];
                const std::int64_t count = counted(handle, statement);
                if (count < 0) {
                    ADD_FAILURE() << statement << ": " << last_error(handle).second;
                    ++seen.failed;
                    continue;
                }
                ++seen.statements;
                if (count > static_cast<std::int64_t>(threads / 2 * operations * rows_per_push))
                    ++seen.counts_past_the_pushed;
            }
        });
    }
    for (auto & thread : running)
        thread.join();
}

struct pushed_table : yvo::api::test_support::daily_int64_table
{

    void check(const tally & seen)
    {
        EXPECT_EQ(seen.failed, 0);
        EXPECT_EQ(seen.pushes, threads / 2 * operations);
        EXPECT_EQ(seen.statements, threads / 2 * operations);
        EXPECT_EQ(seen.counts_past_the_pushed, 0);
        EXPECT_EQ(counted(c.handle, statements[0]), threads / 2 * operations * rows_per_push);
    }
};

TEST(statements_beside_pushes, sixteen_threads_on_one_handle)
{
    pushed_table table;
    tally seen;
    run_beside([&](int) -> yvo_handle_t { return table.c.handle; }, seen);
    table.check(seen);
}

TEST(statements_beside_pushes, sixteen_threads_each_on_its_own_handle)
{
    pushed_table table;
    std::vector<std::unique_ptr<open_handle>> handles;
    for (int t = 0; t < threads; ++t) {
        handles.push_back(std::make_unique<open_handle>());
        ASSERT_EQ(yvo_connect(*handles.back(), table.c.nodes.uri().c_str()), yvo_e_ok);
    }
    tally seen;
    run_beside([&](int t) -> yvo_handle_t { return *handles[static_cast<std::size_t>(t)]; }, seen);
    table.check(seen);
}

} // namespace YVO_FILE_ID
