#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace yvo::client {

// The pool's thread count: at least one, and a count beyond what a signed
// count can say is its largest rather than whatever the narrowing leaves.
constexpr int pool_thread_count(std::uint64_t requested) noexcept
{
    return static_cast<int>(std::clamp<std::uint64_t>(requested, 1, INT_MAX));
}

// How long a pool thread waits for a task before it ends.
inline constexpr std::chrono::milliseconds pool_idle_retirement{5000};

// The threads that prepare the exchanges of grouped requests. The caller
// waits on futures, never in the pool, so every task runs on the pool's own
// threads. They are started as tasks come, up to the count, and an idle one
// sleeps: a library inside a service takes no CPU between its calls, nor
// while a call waits on the network (a scheduler's workers spin and yield
// for a while after each task, which back-to-back small calls keep them
// doing all the time).
//
// The thread that went idle last takes the next task, and one left idle for
// `idle_retirement` ends. So the threads that run follow the work: a thread
// started when the others were only finishing their tasks, or for a burst,
// goes once the burst is over, with what its allocators kept for it, rather
// than every thread ever started staying for the handle's life and each
// keeping its own allocator caches warm by taking turns.
class thread_pool
{
  public:
    // More threads than the hardware has would only take turns: at most one
    // a hardware thread.
    explicit thread_pool(std::uint64_t thread_count,
                         std::chrono::milliseconds idle_retirement = pool_idle_retirement);

    // A task may still hold a pooled connection when the run that posted it
    // has its result: the pool goes only once every task has ended.
    ~thread_pool();

    thread_pool(const thread_pool &) = delete;
    thread_pool & operator=(const thread_pool &) = delete;

    // Hands the task to the thread that went idle last, or starts one if
    // none is idle and the count allows, or else queues it for the first
    // thread to finish. A thread that cannot be started leaves the task to
    // those running; with none running, the failure is thrown and the task
    // not queued.
    void post(std::move_only_function<void()> task);

    // Waits until every posted task has ended.
    void join();

    // How many threads run now, how many were ever started, and the most
    // the pool runs at once.
    std::size_t started() const;
    std::size_t ever_started() const;
    std::size_t limit() const noexcept { return limit_; }

  private:
    // A thread of the pool and what post() hands it. The records stay, for
    // the next thread to take over, until the pool goes: a post may still
    // wake a record after its thread has taken the task, or even ended.
    struct worker
    {
        std::thread thread;
        std::condition_variable wake;
        std::move_only_function<void()> task;
        bool ended = false;
    };

    void serve(worker & self);
    // Under the lock: the next task for a thread that finished one, waiting
    // as an idle thread for at most the retirement time; empty when the
    // thread is to end.
    std::move_only_function<void()> next_task(worker & self, std::unique_lock<std::mutex> & lock);
    // Under the lock: a record for a new thread, an ended thread's (whose
    // thread is joined first: it has only its return left) or a new one.
    worker & free_worker();

    const std::size_t limit_;
    const std::chrono::milliseconds idle_retirement_;
    mutable std::mutex lock_;
    std::condition_variable drained_;
    std::deque<std::move_only_function<void()>> tasks_;
    // The idle threads, the one that went idle last at the back.
    std::vector<worker *> idle_;
    std::list<worker> workers_;
    std::size_t running_threads_ = 0;
    std::size_t ever_started_ = 0;
    // Tasks posted and not yet ended, queued, handed or running.
    std::size_t pending_ = 0;
    bool stopping_ = false;
};

} // namespace yvo::client
