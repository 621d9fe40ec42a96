#pragma once

// The steps requests a test holds on their way take one after another:
// each a flag one side notes and the other waits for, under one lock (a
// node's pause takes it: `lock()`). Twenty seconds at most a wait: only a
// hang waits so long.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace yvo::test {

class held_steps
{
  public:
    std::unique_lock<std::mutex> lock() { return std::unique_lock{mutex_}; }
    void wait(std::unique_lock<std::mutex> & lock, const bool & until)
    {
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds{20}, [&] { return until; }));
    }
    void wait(const bool & until)
    {
        auto held = lock();
        wait(held, until);
    }
    // Under the lock.
    void note(bool & flag)
    {
        flag = true;
        changed_.notify_all();
    }
    void note_now(bool & flag)
    {
        const std::lock_guard held{mutex_};
        note(flag);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace yvo::test
