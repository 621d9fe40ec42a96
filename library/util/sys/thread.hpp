#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <pthread.h>

namespace yvo::sys {

// Scheduling class of a thread; any value other than idle and batch is normal.
enum class thread_priority : std::uint8_t
{
    idle = 0,
    batch = 1,
    normal = 2,
};

// The scheduling policy that a priority selects (SCHED_IDLE, SCHED_BATCH, SCHED_OTHER).
int scheduling_policy(thread_priority priority) noexcept;

// Applies the priority's policy (static priority 0) to the thread. Generic
// "invalid argument" for a null handle; the call's error in the system
// category when it fails.
boost::system::error_code set_thread_priority(pthread_t thread, thread_priority priority) noexcept;

// Names the calling thread; the kernel keeps at most 15 characters. `name`
// must be zero-terminated.
void name_this_thread(const char * name) noexcept;

} // namespace yvo::sys
