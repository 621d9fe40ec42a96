#pragma once

// The peak of the process's resident memory while one piece of work runs,
// above what it held when the work began: the kernel's high-water mark is
// reset first (/proc/self/clear_refs), and the allocators give back what they
// keep cached, so that the work's own allocations show rather than reused
// free room.

#include "public_figures.hpp"

#include <tbb/scalable_allocator.h>

#include <malloc.h>

#include <cstdint>
#include <fstream>

namespace yvo::bench {

template <typename Work> std::uint64_t peak_bytes_of(Work && work)
{
    // The scalable allocator reads state it has not set up yet when asked to
    // clean before its first block (a crash under AddressSanitizer, where
    // nothing else may have used it yet): one block first.
    scalable_free(scalable_malloc(1));
    scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
    malloc_trim(0);
    std::ofstream{"/proc/self/clear_refs"} << "5";
    const std::uint64_t before = status_bytes("VmRSS:");
    work();
    const std::uint64_t peak = status_bytes("VmHWM:");
    return peak > before ? peak - before : 0;
}

} // namespace yvo::bench
