#include "client/handle/thread_pool.hpp"

#include "log/emit_caught.hpp"
#include "util/memory/long_call_memory.hpp"
#include "util/sys/thread.hpp"

#include <utility>

namespace yvo::client {

thread_pool::thread_pool(std::uint64_t thread_count, std::chrono::milliseconds idle_retirement)
    : limit_{std::min<std::size_t>(static_cast<std::size_t>(pool_thread_count(thread_count)),
                                   std::max(1U, std::thread::hardware_concurrency()))},
      idle_retirement_{idle_retirement}
{
}

thread_pool::~thread_pool()
{
    join();
    {
        const std::lock_guard lock{lock_};
        stopping_ = true;
        for (worker * idle : idle_)
            idle->wake.notify_one();
    }
    for (worker & record : workers_)
        if (record.thread.joinable()) record.thread.join();
}

void thread_pool::post(std::move_only_function<void()> task)
{
    std::unique_lock lock{lock_};
    ++pending_;
    if (!idle_.empty()) {
        worker * const idle = idle_.back();
        idle_.pop_back();
        idle->task = std::move(task);
        lock.unlock();
        idle->wake.notify_one();
        return;
    }
    tasks_.push_back(std::move(task));
    if (running_threads_ >= limit_) return;
    try {
        worker & record = free_worker();
        record.thread = std::thread{[this, &record] { serve(record); }};
        record.ended = false;
        ++running_threads_;
        ++ever_started_;
    } catch (...) {
        // The threads already running take the task from the queue when
        // they finish theirs; without any, nobody would, and the caller
        // hears of it.
        if (running_threads_ > 0) return;
        tasks_.pop_back();
        --pending_;
        throw;
    }
}

thread_pool::worker & thread_pool::free_worker()
{
    for (worker & record : workers_) {
        if (!record.ended) continue;
        // Not joinable when starting its thread failed.
        if (record.thread.joinable()) record.thread.join();
        return record;
    }
    worker & record = workers_.emplace_back();
    record.ended = true;
    return record;
}

void thread_pool::join()
{
    std::unique_lock lock{lock_};
    drained_.wait(lock, [this] { return pending_ == 0; });
}

std::size_t thread_pool::started() const
{
    const std::lock_guard lock{lock_};
    return running_threads_;
}

std::size_t thread_pool::ever_started() const
{
    const std::lock_guard lock{lock_};
    return ever_started_;
}

std::move_only_function<void()> thread_pool::next_task(worker & self, std::unique_lock<std::mutex> & lock)
{
    if (!tasks_.empty()) {
        std::move_only_function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }
    idle_.push_back(&self);
    self.wake.wait_for(lock, idle_retirement_, [&] { return self.task != nullptr || stopping_; });
    if (self.task != nullptr) return std::move(self.task);
    // Nobody handed it a task: it leaves the idle list before it ends.
    std::erase(idle_, &self);
    return nullptr;
}

void thread_pool::serve(worker & self)
{
    sys::name_this_thread("cli pool");
    std::unique_lock lock{lock_};
    for (;;) {
        std::move_only_function<void()> task = next_task(self, lock);
        if (task == nullptr) break;
        lock.unlock();
        {
            // A long task's memory goes back from this thread's caches.
            const memory::thread_caches_after_long_call caches;
            try {
                task();
            } catch (...) {
                // The handle's dispatch guards its tasks; anything else that
                // throws is dropped with its task rather than end the thread.
                log::emit_caught(log::level::error, "a task of the handle's thread pool");
            }
            // What the task holds goes before the lock is taken again.
            task = nullptr;
        }
        lock.lock();
        if (--pending_ == 0) drained_.notify_all();
    }
    // The record is taken over by the next thread started, which joins this
    // one first, or joined when the pool goes.
    self.ended = true;
    --running_threads_;
}

} // namespace yvo::client
