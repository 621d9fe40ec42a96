#include "client/handle/thread_pool.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <future>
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

} // namespace YVO_FILE_ID
} // namespace yvo::client
