#pragma once

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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

// The threads that prepare the exchanges of grouped requests. The caller
// waits on futures, never in the pool, so every task runs on the pool's own
// threads. They are started as tasks come, up to the count, and an idle one
// sleeps on a condition variable: a library inside a service takes no CPU
// between its calls, nor while a call waits on the network (a scheduler's
// workers spin and yield for a while after each task, which back-to-back
// small calls keep them doing all the time).
class thread_pool
{
  public:
    // More threads than the hardware has would only take turns: at most one
    // a hardware thread.
    explicit thread_pool(std::uint64_t thread_count);

    // A task may still hold a pooled connection when the run that posted it
    // has its result: the pool goes only once every task has ended.
    ~thread_pool();

    thread_pool(const thread_pool &) = delete;
    thread_pool & operator=(const thread_pool &) = delete;

    // Queues the task for the pool's threads, starting one if none is idle
    // and the count allows. A thread that cannot be started leaves the task
    // to those running; with none running, the failure is thrown and the
    // task not queued.
    void post(std::move_only_function<void()> task);

    // Waits until every posted task has ended.
    void join();

    // How many threads run, and the most the pool starts.
    std::size_t started() const;
    std::size_t limit() const noexcept { return limit_; }

  private:
    void serve();

    const std::size_t limit_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::move_only_function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

} // namespace yvo::client
