#pragma once

// Work handed to oneTBB's workers. The scheduler is a prebuilt library that
// the thread sanitizer cannot see into: a task's start on a worker, and its
// end before the spawning thread's wait returns, look unordered to it with
// what either thread did before. A `scheduler_handoff` tells the sanitizer of
// both edges (in any other build it is nothing), so that its reports on the
// workers are real ones rather than hidden under a blanket suppression.

#include "util/thread_sanitizer_marks.hpp"

#include <tbb/task_group.h>

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace yvo::util {

class scheduler_handoff
{
  public:
    scheduler_handoff() noexcept = default;
    scheduler_handoff(const scheduler_handoff &) = delete;
    scheduler_handoff & operator=(const scheduler_handoff &) = delete;
    ~scheduler_handoff() { take_back(); }

    // A task of `group` that runs body(): made, not yet run. What it writes,
    // and the destruction of the body with what it captured, are seen by
    // `take_back`.
    template <typename Body> tbb::task_handle defer(tbb::task_group & group, Body && body)
    {
        return group.defer(marked_task<std::decay_t<Body>>{*this, std::forward<Body>(body)});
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
            ~ended() { mark_release(&handoff.back_); }
        } end{*this};
        body();
    }

    // Once the tasks were waited for: this thread sees what they wrote.
    void take_back() noexcept { mark_acquire(&back_); }

  private:
    // What a task of `defer` runs. The scheduler destroys it once it ran,
    // before the task's end reaches the wait, and its memory goes back to
    // the scheduler's own pool, from which any thread's next task may be
    // made: the end is marked, for the wait and for every task made later,
    // once the body is destroyed, and nothing of the task is touched after
    // the marks.
    template <typename Body> class marked_task
    {
      public:
        template <typename From> marked_task(scheduler_handoff & handoff, From && body) : handoff_{&handoff}
        {
            ::new (static_cast<void *>(body_)) Body(std::forward<From>(body));
        }
        // How the scheduler builds the task, in memory it may have taken
        // back from an ended task of any thread (whose caller may never
        // wait): nothing of it is written before the mark.
        marked_task(marked_task && other)
        {
            mark_acquire(&tasks_ended);
            handoff_ = other.handoff_;
            ::new (static_cast<void *>(body_)) Body(std::move(*other.body()));
            other.handoff_ = nullptr;
            std::destroy_at(other.body());
        }
        marked_task(const marked_task &) = delete;
        marked_task & operator=(const marked_task &) = delete;
        marked_task & operator=(marked_task &&) = delete;
        ~marked_task()
        {
            if (handoff_ == nullptr) return;
            scheduler_handoff & handoff = *handoff_;
            std::destroy_at(body());
            mark_release(&handoff.back_);
            mark_release(&tasks_ended);
        }

        void operator()() const
        {
            task_starts();
            std::as_const (*body())();
        }

      private:
        Body * body() const noexcept { return std::launder(reinterpret_cast<Body *>(body_)); }

        // Null once moved from (the body then gone with it).
        scheduler_handoff * handoff_;
        alignas(Body) mutable unsigned char body_[sizeof(Body)];
    };

    static inline char handed_out = 0;
    static inline char tasks_ended = 0;
    char back_ = 0;
};

} // namespace yvo::util
