#include "client/handle/thread_pool.hpp"
#include "support/time_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

TEST(thread_pool, thread_counts_are_clamped_before_narrowing)
{
    EXPECT_EQ(pool_thread_count(0), 1);
    EXPECT_EQ(pool_thread_count(1), 1);
    EXPECT_EQ(pool_thread_count(7), 7);
    EXPECT_EQ(pool_thread_count(INT_MAX), INT_MAX);
    // Narrowed without a clamp these would be 1 and 0.
    EXPECT_EQ(pool_thread_count((std::uint64_t{1} << 32) + 1), INT_MAX);
    EXPECT_EQ(pool_thread_count(std::uint64_t{1} << 32), INT_MAX);
}

// The caller waits on the tasks' own results, never inside the pool, as a
// grouped run does: every task must run on the pool's threads alone.
TEST(thread_pool, tasks_run_while_the_caller_waits_outside_the_pool)
{
    for (const std::uint64_t count : {std::uint64_t{1}, std::uint64_t{2}, (std::uint64_t{1} << 32) + 1}) {
        thread_pool pool{count};
        std::vector<std::promise<int>> done(3);
        for (int k = 0; k < 3; ++k)
            pool.post([&done, k] { done[static_cast<std::size_t>(k)].set_value(k); });
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(done[static_cast<std::size_t>(k)].get_future().get(), k) << count;
        pool.join();
    }
}

// Holds `count` tasks running at once, so that the pool starts that many
// threads, then lets them end and waits until every thread is idle again.
void run_side_by_side(thread_pool & pool, int count)
{
    std::latch all_running{count};
    std::latch release{1};
    for (int k = 0; k < count; ++k)
        pool.post([&] {
            all_running.count_down();
            release.wait();
        });
    all_running.wait();
    release.count_down();
    pool.join();
}

// Waits, up to a minute, for the pool to run `count` threads.
bool settles_at(const thread_pool & pool, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes{1};
    while (pool.started() != count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    return pool.started() == count;
}

// Back-to-back tasks after a burst go to the thread that went idle last,
// not round the burst's threads in turn: the others stay cold and can end.
TEST(thread_pool, the_thread_idle_last_takes_the_next_task)
{
    thread_pool pool{4};
    run_side_by_side(pool, 4);
    ASSERT_EQ(pool.started(), 4U);
    std::set<std::thread::id> ran_on;
    for (int k = 0; k < 50; ++k) {
        std::promise<std::thread::id> ran;
        pool.post([&ran] { ran.set_value(std::this_thread::get_id()); });
        ran_on.insert(ran.get_future().get());
        pool.join();
    }
    EXPECT_EQ(ran_on.size(), 1U);
    EXPECT_EQ(pool.ever_started(), 4U);
}

// One round of the loop that keeps a thread busy: a task, its end, a pause.
void busy_round(thread_pool & pool)
{
    pool.post([] {});
    pool.join();
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
}

// Threads started for a burst end once idle for the retirement time, while
// one that keeps getting tasks stays; with none left, a new task starts one.
// The retirement time is far more than the slowest of a few rounds of the
// loop takes on this machine now, so that the thread kept busy never idles
// that long, however loaded the machine.
TEST(thread_pool, idle_threads_end_and_new_work_starts_one_again)
{
    std::chrono::nanoseconds slowest_round{0};
    {
        thread_pool timed{1};
        for (int k = 0; k < 20; ++k)
            slowest_round = std::max(slowest_round, test::time_of([&] { busy_round(timed); }));
    }
    const test::time_bound idle_enough{
        .baselines = {{20, slowest_round, "the slowest of 20 rounds of the loop"}},
        .margin = std::chrono::milliseconds{100}};
    const auto retirement = std::chrono::ceil<std::chrono::milliseconds>(idle_enough.limit());
    thread_pool pool{4, retirement};
    run_side_by_side(pool, 4);
    ASSERT_EQ(pool.started(), 4U);
    const auto keep_busy_until = std::chrono::steady_clock::now() + 6 * retirement;
    while (std::chrono::steady_clock::now() < keep_busy_until)
        busy_round(pool);
    EXPECT_TRUE(settles_at(pool, 1)) << pool.started();
    EXPECT_TRUE(settles_at(pool, 0)) << pool.started();
    std::promise<int> done;
    pool.post([&done] { done.set_value(7); });
    EXPECT_EQ(done.get_future().get(), 7);
    pool.join();
    EXPECT_EQ(pool.ever_started(), 5U);
}

// The pool ends with idle threads, threads ending on their own and tasks
// still queued behind the count: every task runs, and nothing hangs.
TEST(thread_pool, ends_with_idle_ending_and_queued_threads)
{
    for (const int retire_ms : {0, 1, 1000}) {
        std::mutex lock;
        int ran = 0;
        {
            thread_pool pool{2, std::chrono::milliseconds{retire_ms}};
            for (int k = 0; k < 200; ++k)
                pool.post([&] {
                    const std::lock_guard guard{lock};
                    ++ran;
                });
        }
        EXPECT_EQ(ran, 200) << retire_ms;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
