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
        std::unique_lock guard{_mutex};
        ++_waiting_writers;
        _changed.wait(guard, [this] { return !_writing && _readers == 0; });
        --_waiting_writers;
        _writing = true;
    }

    void unlock()
    {
        {
            const std::lock_guard guard{_mutex};
            _writing = false;
        }
        _changed.notify_all();
    }

    void lock_shared()
    {
        std::unique_lock guard{_mutex};
        _changed.wait(guard, [this] { return !_writing && _waiting_writers == 0; });
        ++_readers;
    }

    void unlock_shared()
    {
        bool last = false;
        {
            const std::lock_guard guard{_mutex};
            last = --_readers == 0;
        }
        if (last) _changed.notify_all();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::size_t _readers = 0;
    std::size_t _waiting_writers = 0;
    bool _writing = false;
};

} // namespace yvo::test_node
