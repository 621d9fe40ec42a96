#include "client/handle/thread_pool.hpp"

#include "log/emit_caught.hpp"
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
    std::unique_lock lock{lock_};
    stopping_ = true;
    for (idle_thread * idle : idle_)
        idle->wake.notify_one();
    drained_.wait(lock, [this] { return threads_.empty(); });
    std::vector<std::thread> ended = std::exchange(ended_, {});
    lock.unlock();
    for (std::thread & thread : ended)
        thread.join();
}

void thread_pool::post(std::move_only_function<void()> task)
{
    std::unique_lock lock{lock_};
    // Threads that ended since the last post are joined here, outside the
    // lock: each has only its return left.
    std::vector<std::thread> ended = std::exchange(ended_, {});
    const auto join_ended = [&ended] {
        for (std::thread & thread : ended)
            thread.join();
    };
    ++pending_;
    if (!idle_.empty()) {
        idle_thread * const idle = idle_.back();
        idle_.pop_back();
        idle->task = std::move(task);
        // Under the lock: once it is released the thread may take the task
        // and leave, and its record with it.
        idle->wake.notify_one();
        lock.unlock();
        join_ended();
        return;
    }
    tasks_.push_back(std::move(task));
    if (threads_.size() < limit_) {
        try {
            threads_.emplace_back([this] { serve(); });
            ++ever_started_;
        } catch (...) {
            // The threads already running take the task from the queue when
            // they finish theirs; without any, nobody would, and the caller
            // hears of it.
            if (threads_.empty()) {
                tasks_.pop_back();
                --pending_;
                lock.unlock();
                join_ended();
                throw;
            }
        }
    }
    lock.unlock();
    join_ended();
}

void thread_pool::join()
{
    std::unique_lock lock{lock_};
    drained_.wait(lock, [this] { return pending_ == 0; });
}

std::size_t thread_pool::started() const
{
    const std::lock_guard lock{lock_};
    return threads_.size();
}

std::size_t thread_pool::ever_started() const
{
    const std::lock_guard lock{lock_};
    return ever_started_;
}

std::move_only_function<void()> thread_pool::next_task(std::unique_lock<std::mutex> & lock)
{
    if (!tasks_.empty()) {
        std::move_only_function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }
    idle_thread self;
    idle_.push_back(&self);
    self.wake.wait_for(lock, idle_retirement_, [&] { return self.task != nullptr || stopping_; });
    if (self.task != nullptr) return std::move(self.task);
    // Nobody handed it a task: it leaves the idle list before it ends.
    std::erase(idle_, &self);
    return nullptr;
}

void thread_pool::serve()
{
    sys::name_this_thread("cli pool");
    std::unique_lock lock{lock_};
    for (;;) {
        std::move_only_function<void()> task = next_task(lock);
        if (task == nullptr) break;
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
        if (--pending_ == 0) drained_.notify_all();
    }
    // This thread's record moves to the ended ones, for the next post or the
    // pool's end to join.
    const auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread & thread) {
        return thread.get_id() == std::this_thread::get_id();
    });
    ended_.push_back(std::move(*self));
    threads_.erase(self);
    drained_.notify_all();
}

} // namespace yvo::client
