#pragma once

// One thread of its own that runs the tasks handed to it, one after the
// other. A thread kept for a whole job, instead of one started per task,
// keeps its allocator caches and its slot in the task scheduler from one
// task to the next: a task that allocates megabytes and hands work to the
// oneTBB workers starts warm.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace yvo::util {

class task_thread
{
  public:
    task_thread() : thread_{[this] { run(); }} {}

    // Runs the tasks still queued, then ends the thread: what a task
    // reads must outlive this object.
    ~task_thread()
    {
        {
            const std::lock_guard lock{mutex_};
            stopping_ = true;
        }
        queued_.notify_one();
        thread_.join();
    }

    task_thread(const task_thread &) = delete;
    task_thread & operator=(const task_thread &) = delete;

    // Queues `task`; its result, or what it threw, comes out of the future.
    template <typename Task> std::future<std::invoke_result_t<Task &>> start(Task && task)
    {
        using result = std::invoke_result_t<Task &>;
        auto packaged = std::make_shared<std::packaged_task<result()>>(std::forward<Task>(task));
        auto future = packaged->get_future();
        {
            const std::lock_guard lock{mutex_};
            tasks_.emplace_back([packaged] { (*packaged)(); });
        }
        queued_.notify_one();
        return future;
    }

  private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock{mutex_};
                queued_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    // Last: it starts running once the members above exist.
    std::thread thread_;
};

} // namespace yvo::util
