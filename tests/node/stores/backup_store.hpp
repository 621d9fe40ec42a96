#pragma once

// The backup a node runs to a folder on its machine: one at a time, written
// item by item at a pace a test sets, stopped by an abort or by the node's
// stop. What it has written so far is the progress the node answers; it
// stays at the last backup's figure until the next one begins. Safe to use
// from the node's threads and the test at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace yvo::test_node {

class backup_store
{
  public:
    // Claims the node's one backup, its figure back to 0; false while
    // another runs.
    bool begin();
    // Counts one more item written, then waits for the pace; false when
    // the backup is to stop (an abort or the node's stop came meanwhile).
    bool wrote_one();
    // Ends the backup that begin claimed.
    void end();
    // Stops the backup that runs, if one does.
    void abort();
    bool running() const;
    std::uint64_t written() const;
    // How many backups the node began since it started: a call that asked
    // for one must not make it two.
    std::uint64_t begun() const;
    // The time each item written takes from now on (0: none).
    void set_pace(std::chrono::microseconds pace);

  private:
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool running_ = false;
    bool stop_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t begun_ = 0;
    std::chrono::microseconds pace_{0};
};

} // namespace yvo::test_node
