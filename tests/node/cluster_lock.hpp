#pragma once

// The lock the nodes' threads share: the answers that touch only their own
// node's stores and the cluster stores that lock themselves run side by
// side (shared), while what changes several nodes at once or the ring (a
// commit, a table's definition, a test's change of stores or fault switches)
// runs alone (exclusive). A writer that waits goes before readers that come
// after it: with three nodes reading all the time, a commit would otherwise
// wait for a moment when none reads.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace yvo::test_node {

class cluster_lock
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

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t readers_ = 0;
    std::size_t waiting_writers_ = 0;
    bool writing_ = false;
};

} // namespace yvo::test_node
