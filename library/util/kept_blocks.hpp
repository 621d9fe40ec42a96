#pragma once

// Blocks of the scalable allocator from 1 MiB up to the size from which it
// keeps freed blocks itself (keep_large_blocks: 8 MiB), kept once freed for
// the next request of their exact size. In that range the scalable allocator
// keeps a freed block only once it has seen its size asked for again, so a
// large structure built a second time (an order book restored again, its
// index tables and tree blocks) had its pages faulted in one by one anew,
// which cost it more than filling them. Up to 64 blocks, 192 MiB in all (a
// book's tables and tree blocks of this range), the oldest given back first
// when a newer one needs the room; what is kept is the process's, not a
// thread's, and goes back to the system with `give_back` (when a handle
// idles or closes).

#include "util/allocation_policy.hpp"
#include "util/kept_block_list.hpp"

#include <cstddef>

namespace yvo::util {

struct scalable_source
{
    static void * allocate(std::size_t size) { return throwing_allocation_policy::allocate(size); }
    static void free(void * block, std::size_t) noexcept { throwing_allocation_policy::free(block); }
};

using kept_scalable_blocks = kept_source_blocks<scalable_source, std::size_t{1} << 20,
                                                (std::size_t{8} << 20) - 1, 64, std::size_t{192} << 20>;

} // namespace yvo::util
