#pragma once

// A call that ran long (a push or a read of many shards) frees what it
// worked with on the thread that made the call, into that thread's own
// caches of the scalable allocator, which no other thread can give back:
// the handle's idle give-back runs on its own thread, and a handle that
// makes, fills, reads and drops tables left tens of megabytes there while it
// idled. Once such a call ends, the calling thread hands its caches back, so
// that the idle give-back returns them; a short call keeps them (its next
// call reuses them at once, and it would pay for the hand-over every time).
// The C heap's free pages go back too: the codecs and the system's own
// libraries allocate there, their large blocks raise the heap's trimming
// threshold as they are freed, and a handle that went on working without
// idling kept each call's high water (half of it free) for good. A thread
// does this at most every few seconds: long calls made back to back (a
// dashboard's statements over a million rows) faulted in again each time
// the pages the one before had given back. And the heap's trim waits longer
// after one that took long (purge_schedule): it walks the whole process's
// heap, however little of it the call used.

#include "util/memory/allocator_maintenance.hpp"

#include <chrono>

namespace yvo::memory {

inline constexpr std::chrono::milliseconds long_call{250};
inline constexpr std::chrono::milliseconds give_back_spacing{2000};

class thread_caches_after_long_call
{
  public:
    thread_caches_after_long_call() = default;
    thread_caches_after_long_call(const thread_caches_after_long_call &) = delete;
    thread_caches_after_long_call & operator=(const thread_caches_after_long_call &) = delete;
    ~thread_caches_after_long_call()
    {
        if (std::chrono::steady_clock::now() - start_ < long_call) return;
        hand_back_after_long_call(give_back_spacing);
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace yvo::memory
