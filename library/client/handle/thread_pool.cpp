#include "client/handle/thread_pool.hpp"

#include "log/emit_caught.hpp"
#include "util/sys/thread.hpp"

#include <utility>

namespace yvo::client {

thread_pool::thread_pool(std::uint64_t thread_count)
    : limit_{std::min<std::size_t>(static_cast<std::size_t>(pool_thread_count(thread_count)),
                                   std::max(1U, std::thread::hardware_concurrency()))}
{
}

thread_pool::~thread_pool()
{
    join();
    {
        const std::lock_guard lock{lock_};
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread & thread : threads_)
        thread.join();
}

void thread_pool::post(std::move_only_function<void()> task)
{
    std::unique_lock lock{lock_};
    tasks_.push_back(std::move(task));
    if (idle_ > 0 || threads_.size() >= limit_) {
        lock.unlock();
        wake_.notify_one();
        return;
    }
    try {
        threads_.emplace_back([this] { serve(); });
    } catch (...) {
        // The threads already running take the task; without any, nobody
        // would, and the caller hears of it.
        if (!threads_.empty()) return;
        tasks_.pop_back();
        throw;
    }
}

void thread_pool::join()
{
    std::unique_lock lock{lock_};
    drained_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

std::size_t thread_pool::started() const
{
    const std::lock_guard lock{lock_};
    return threads_.size();
}

void thread_pool::serve()
{
    sys::name_this_thread("cli pool");
    std::unique_lock lock{lock_};
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;
        std::move_only_function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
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
        --running_;
        if (tasks_.empty() && running_ == 0) drained_.notify_all();
    }
}

} // namespace yvo::client
