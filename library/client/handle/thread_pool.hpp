#pragma once

#include "util/scheduler_handoff.hpp"

#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace yvo::client {

// The arena's thread count: at least one, and a count beyond what the arena
// can take is its largest rather than whatever the narrowing leaves.
constexpr int pool_thread_count(std::uint64_t requested) noexcept
{
    return static_cast<int>(std::clamp<std::uint64_t>(requested, 1, INT_MAX));
}

// The threads that prepare the exchanges of grouped requests. No slot is kept
// for the caller, and tasks are enqueued rather than spawned: the caller
// waits on futures, never inside the arena, so at one thread a slot kept for
// it would leave the tasks with no thread to run on.
struct thread_pool
{
    // More slots than the scheduler has threads would never be filled (and
    // the arena sizes its slot table by the count): at most one a hardware
    // thread.
    explicit thread_pool(std::uint64_t thread_count)
        : arena{std::min(pool_thread_count(thread_count), tbb::info::default_concurrency()), 0}
    {
    }

    // A task may still hold a pooled connection when the run that posted it
    // has its result: the pool goes only once every task has ended.
    ~thread_pool() { join(); }

    thread_pool(const thread_pool &) = delete;
    thread_pool & operator=(const thread_pool &) = delete;

    // Queues the task on the pool's threads.
    template <typename Task> void post(Task && task)
    {
        tbb::task_handle made = handoff.defer(tasks, std::forward<Task>(task));
        util::scheduler_handoff::hand_out();
        arena.enqueue(std::move(made));
    }

    // Waits for every posted task. With no slot kept for the caller, the
    // wait itself runs on one of the pool's threads, and what it read of the
    // pool is read before the caller may destroy it.
    void join()
    {
        const auto wait = [this] {
            util::scheduler_handoff::task_starts();
            handoff.run([this] { tasks.wait(); });
        };
        util::scheduler_handoff::hand_out();
        arena.execute(wait);
        handoff.take_back();
    }

    tbb::task_arena arena;
    tbb::task_group tasks;
    util::scheduler_handoff handoff;
};

} // namespace yvo::client
