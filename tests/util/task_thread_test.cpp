#include "util/task_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::util::task_thread;

// Tasks run one after the other on one thread that is not the caller's, in
// the order they were handed over, and their results and failures come out
// of their futures.
TEST(task_thread, runs_its_tasks_in_turn_on_one_thread_of_its_own)
{
    task_thread thread;
    std::vector<int> order;
    std::vector<std::future<std::thread::id>> ids;
    for (int k = 0; k < 20; ++k)
        ids.push_back(thread.start([&order, k] {
            order.push_back(k);
            return std::this_thread::get_id();
        }));
    auto failing = thread.start([]() -> int { throw std::runtime_error{"no"}; });
    const std::thread::id first = ids.front().get();
    EXPECT_NE(first, std::this_thread::get_id());
    for (std::size_t k = 1; k < ids.size(); ++k)
        EXPECT_EQ(ids[k].get(), first);
    EXPECT_THROW(failing.get(), std::runtime_error);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(order[static_cast<std::size_t>(k)], k);
    // A failed task leaves the thread running the next ones.
    EXPECT_EQ(thread.start([] { return 7; }).get(), 7);
}

// The end waits for the tasks still queued or running, also those whose
// futures were dropped: what they write must still be there.
TEST(task_thread, its_end_waits_for_every_task_handed_over)
{
    std::vector<int> written(3, 0);
    {
        task_thread thread;
        for (std::size_t k = 0; k < written.size(); ++k)
            (void)thread.start([&written, k] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                written[k] = 1;
            });
    }
    for (const int w : written)
        EXPECT_EQ(w, 1);
}

} // namespace YVO_FILE_ID
