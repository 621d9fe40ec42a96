#pragma once

#include <cstdint>

namespace yvo::log {

struct caller_ids
{
    std::uint32_t process_id;
    std::uint32_t thread_id;
};

// The process id and the kernel thread id of the calling thread. Both are
// asked of the kernel once per thread (and again in a forked child), not at
// every record: the two system calls would cost more than the rest of emit.
caller_ids current_caller_ids() noexcept;

} // namespace yvo::log
