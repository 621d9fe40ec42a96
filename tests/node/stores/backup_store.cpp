#include "node/stores/backup_store.hpp"

namespace yvo::test_node {

bool backup_store::begin()
{
    const std::lock_guard lock{mutex_};
    if (running_) return false;
    running_ = true;
    stop_ = false;
    written_ = 0;
    ++begun_;
    return true;
}

bool backup_store::wrote_one()
{
    std::unique_lock lock{mutex_};
    ++written_;
    if (pace_.count() != 0) stopped_.wait_for(lock, pace_, [this] { return stop_; });
    return !stop_;
}

void backup_store::end()
{
    const std::lock_guard lock{mutex_};
    running_ = false;
    stop_ = false;
}

void backup_store::abort()
{
    {
        const std::lock_guard lock{mutex_};
        if (!running_) return;
        stop_ = true;
    }
    stopped_.notify_all();
}

bool backup_store::running() const
{
    const std::lock_guard lock{mutex_};
    return running_;
}

std::uint64_t backup_store::written() const
{
    const std::lock_guard lock{mutex_};
    return written_;
}

std::uint64_t backup_store::begun() const
{
    const std::lock_guard lock{mutex_};
    return begun_;
}

void backup_store::set_pace(std::chrono::microseconds pace)
{
    const std::lock_guard lock{mutex_};
    pace_ = pace;
}

} // namespace yvo::test_node
