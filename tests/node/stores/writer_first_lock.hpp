#pragma once

// A shared lock whose writer, once it waits, goes before the readers that
// come after it: where readers follow one another all the time (three nodes
// reading, or the connections of one node), a writer would otherwise wait
// for a moment when none reads.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace yvo::test_node {

class writer_first_lock
{
  public:
    void lock()
    {
        std::unique_lock guard{mutex_};
        ++waiting_writers_;
        changed_.wait(guard, [this] { return !writing_ && readers_ == 0; });
        --waiting_writers_;
        writing_ = true;
    }

    // For std::scoped_lock over two such locks.
    bool try_lock()
    {
        const std::lock_guard guard{mutex_};
        if (writing_ || readers_ != 0) return false;
        writing_ = true;
        return true;
    }

    void unlock()
    {
        {
            const std::lock_guard guard{mutex_};
            writing_ = false;
        }
        changed_.notify_all();
    }

    void lock_shared()
    {
        std::unique_lock guard{mutex_};
        changed_.wait(guard, [this] { return !writing_ && waiting_writers_ == 0; });
        ++readers_;
    }

    void unlock_shared()
    {
        bool last = false;
        {
            const std::lock_guard guard{mutex_};
            last = --readers_ == 0;
        }
        if (last) changed_.notify_all();
    }

    // The writers waiting for the lock now (for tests).
    std::size_t waiting_writers()
    {
        const std::lock_guard guard{mutex_};
        return waiting_writers_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t readers_ = 0;
    std::size_t waiting_writers_ = 0;
    bool writing_ = false;
};

} // namespace yvo::test_node
