#pragma once

// Tasks run side by side on oneTBB's workers, with their hand-offs marked
// for the thread sanitizer.

#include "util/dropped_failure.hpp"
#include "util/scheduler_handoff.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace yvo::util {

// Runs body(k) for every k in [0, count) as its own task on oneTBB's
// workers (the caller's thread takes part), and returns once all ended; an
// exception thrown by one reaches the caller once the others ended, and
// tasks not yet started then do not run. The tasks are made before they are
// handed out, and run as made (a parallel loop would copy and split its body
// on the workers, out of the sanitizer's sight).
template <typename Body> void run_side_by_side(std::size_t count, const Body & body)
{
    tbb::task_group group;
    std::vector<tbb::task_handle> tasks;
    tasks.reserve(count);
    scheduler_handoff handoff;
    for (std::size_t k = 0; k < count; ++k)
        tasks.push_back(handoff.defer(group, [&body, k] { body(k); }));
    scheduler_handoff::hand_out();
    for (tbb::task_handle & task : tasks)
        group.run(std::move(task));
    group.wait();
}

// Tasks handed to oneTBB's workers one by one, as the caller finds them,
// while it goes on with its own work. wait() returns once every task handed
// out ended, and rethrows an exception one threw; the destructor waits as
// well (and has the log record such an exception, which it drops), so that
// what the tasks write may be declared before the tasks and outlive them on
// every path.
class background_tasks
{
  public:
    background_tasks() = default;
    background_tasks(const background_tasks &) = delete;
    background_tasks & operator=(const background_tasks &) = delete;
    ~background_tasks()
    {
        try {
            group_.wait();
        } catch (...) {
            // Only the waiting matters here: the caller already left, and
            // the failure is recorded, not thrown.
            note_dropped_failure("a task of background tasks nobody waited for");
        }
    }

    template <typename Body> void run(Body && body)
    {
        tbb::task_handle task = handoff_.defer(group_, std::forward<Body>(body));
        scheduler_handoff::hand_out();
        group_.run(std::move(task));
    }

    // The same, through the scheduler's shared queue rather than this
    // thread's own: the task is not left behind in the pool of a thread
    // that ends, or stops calling the scheduler, before anyone waits for
    // it, and whichever thread waits later (or a worker) runs it.
    template <typename Body> void run_from_shared_queue(Body && body)
    {
        tbb::task_handle task = handoff_.defer(group_, std::forward<Body>(body));
        scheduler_handoff::hand_out();
        tbb::this_task_arena::enqueue(std::move(task));
    }

    void wait()
    {
        group_.wait();
        handoff_.take_back();
    }

  private:
    tbb::task_group group_;
    scheduler_handoff handoff_;
};

} // namespace yvo::util
