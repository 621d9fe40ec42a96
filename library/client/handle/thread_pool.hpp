#pragma once

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <cstdint>
#include <utility>

namespace yvo::client {

// The threads that prepare the exchanges of grouped requests.
struct thread_pool
{
    explicit thread_pool(std::uint64_t thread_count) : arena{static_cast<int>(thread_count)} {}

    // A task may still hold a pooled connection when the run that posted it
    // has its result: the pool goes only once every task has ended.
    ~thread_pool() { join(); }

    thread_pool(const thread_pool &) = delete;
    thread_pool & operator=(const thread_pool &) = delete;

    // Queues the task on the pool's threads.
    template <typename Task> void post(Task && task)
    {
        arena.execute([&] { tasks.run(std::forward<Task>(task)); });
    }

    // Waits for every posted task.
    void join()
    {
        arena.execute([this] { tasks.wait(); });
    }

    tbb::task_arena arena;
    tbb::task_group tasks;
};

} // namespace yvo::client
