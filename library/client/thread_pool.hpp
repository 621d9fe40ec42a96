#pragma once

#include <tbb/task_arena.h>

#include <cstdint>

namespace yvo::client {

// The threads that prepare the exchanges of grouped requests.
struct thread_pool
{
    explicit thread_pool(std::uint64_t thread_count) : arena{static_cast<int>(thread_count)} {}

    tbb::task_arena arena;
};

} // namespace yvo::client
