#include "client/handle/thread_pool.hpp"

#include "log/emit_caught.hpp"
#include "util/sys/thread.hpp"

#include <utility>

namespace yvo::client {

thread_pool::thread_pool(std::uint64_t thread_count)
    : _limit{std::min<std::size_t>(static_cast<std::size_t>(pool_thread_count(thread_count)),
                                   std::max(1U, std::thread::hardware_concurrency()))}
{
}

thread_pool::~thread_pool()
{
    join();
    {
        const std::lock_guard lock{_lock};
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread & thread : _threads) thread.join();
}

void thread_pool::post(std::move_only_function<void()> task)
{
    std::unique_lock lock{_lock};
    _tasks.push_back(std::move(task));
    if (_idle > 0 || _threads.size() >= _limit) {
        lock.unlock();
        _wake.notify_one();
        return;
    }
    try {
        _threads.emplace_back([this] { serve(); });
    } catch (...) {
        // The threads already running take the task; without any, nobody
        // would, and the caller hears of it.
        if (!_threads.empty()) return;
        _tasks.pop_back();
        throw;
    }
}

void thread_pool::join()
{
    std::unique_lock lock{_lock};
    _drained.wait(lock, [this] { return _tasks.empty() && _running == 0; });
}

std::size_t thread_pool::started() const
{
    const std::lock_guard lock{_lock};
    return _threads.size();
}

void thread_pool::serve()
{
    sys::name_this_thread("cli pool");
    std::unique_lock lock{_lock};
    for (;;) {
        ++_idle;
        _wake.wait(lock, [this] { return _stopping || !_tasks.empty(); });
        --_idle;
        if (_tasks.empty()) return;
        std::move_only_function<void()> task = std::move(_tasks.front());
        _tasks.pop_front();
        ++_running;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // The handle's dispatch guards its tasks; anything else that
            // throws is dropped with its task rather than end the thread.
            log::emit_caught(log::level::error, "a task of the handle's thread pool");
        }
        // What the task holds goes before the lock is taken again.
        task = nullptr;
        lock.lock();
        --_running;
        if (_tasks.empty() && _running == 0) _drained.notify_all();
    }
}

} // namespace yvo::client
