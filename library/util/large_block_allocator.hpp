#pragma once

// An allocator whose blocks of 8 MiB or more get the huge-page advice and,
// once freed, stay with the scalable allocator for the next: for tables of
// millions of entries filled at random places, whose pages faulted in one by
// one cost more than the filling.

#include "util/allocation_policy.hpp"
#include "util/block_allocator.hpp"

#include <cstddef>

namespace yvo::util {

struct scalable_blocks
{
    static void * allocate(std::size_t size) { return throwing_allocation_policy::allocate(size); }
    static void free(void * block, std::size_t) noexcept { throwing_allocation_policy::free(block); }
};

template <typename T> using large_block_allocator = block_allocator<T, scalable_blocks>;

} // namespace yvo::util
