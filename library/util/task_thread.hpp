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
    task_thread() : _thread{[this] { run(); }} {}

    // Runs the tasks still queued, then ends the thread: what a task
    // reads must outlive this object.
    ~task_thread()
    {
        {
            const std::lock_guard lock{_mutex};
            _stopping = true;
        }
        _queued.notify_one();
        _thread.join();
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
            const std::lock_guard lock{_mutex};
            _tasks.emplace_back([packaged] { (*packaged)(); });
        }
        _queued.notify_one();
        return future;
    }

  private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock{_mutex};
                _queued.wait(lock, [&] { return _stopping || !_tasks.empty(); });
                if (_tasks.empty()) return;
                task = std::move(_tasks.front());
                _tasks.pop_front();
            }
            task();
        }
    }

    std::mutex _mutex;
    std::condition_variable _queued;
    std::deque<std::function<void()>> _tasks;
    bool _stopping = false;
    // Last: it starts running once the members above exist.
    std::thread _thread;
};

} // namespace yvo::util
