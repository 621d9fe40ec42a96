#pragma once

// Work handed to oneTBB's workers. The scheduler is a prebuilt library that
// the thread sanitizer cannot see into: a task's start on a worker, and its
// end before the spawning thread's wait returns, look unordered to it with
// what either thread did before. A `scheduler_handoff` tells the sanitizer of
// both edges (in any other build it is nothing), so that its reports on the
// workers are real ones rather than hidden under a blanket suppression.

#include "util/thread_sanitizer_marks.hpp"

#include <tbb/task_group.h>

#include <utility>

namespace yvo::util {

class scheduler_handoff
{
public:
    scheduler_handoff() noexcept = default;
    scheduler_handoff(const scheduler_handoff &) = delete;
    scheduler_handoff & operator=(const scheduler_handoff &) = delete;
    ~scheduler_handoff() { take_back(); }

    // A task of `group` that runs body(): made, not yet run. What it writes
    // is seen by `take_back`.
    template <typename Body> tbb::task_handle defer(tbb::task_group & group, Body && body)
    {
        return group.defer([this, body = std::forward<Body>(body)] {
            task_starts();
            run(body);
        });
    }

    // Once the tasks are made and before they run: they see what this
    // thread wrote so far.
    static void hand_out() noexcept { mark_release(&handed_out); }

    // For work that reaches a worker other than as a task of `defer`: the
    // first thing it does, before it reads anything (its own captures
    // included), so that it sees what was written before a hand-out. The
    // queues tell nothing of which hand-out work came from, so it is ordered
    // after all of them.
    static void task_starts() noexcept { mark_acquire(&handed_out); }

    // Runs the rest of such work, after `task_starts`; what it wrote is seen
    // by `take_back`.
    template <typename Body> void run(const Body & body) const
    {
        const struct ended
        {
            const scheduler_handoff & handoff;
            ~ended() { mark_release(&handoff._back); }
        } end{*this};
        body();
    }

    // Once the tasks were waited for: this thread sees what they wrote.
    void take_back() noexcept { mark_acquire(&_back); }

private:
    static inline char handed_out = 0;
    char _back = 0;
};

} // namespace yvo::util
