#pragma once

// An allocator whose blocks of 8 MiB or more get the huge-page advice and,
// once freed, stay with the scalable allocator for the next: for tables of
// millions of entries filled at random places, whose pages faulted in one by
// one cost more than the filling.

#include "util/allocation_policy.hpp"

#include <cstddef>

namespace yvo::util {

template <typename T> struct large_block_allocator
{
    using value_type = T;

    large_block_allocator() noexcept = default;
    template <typename U> large_block_allocator(const large_block_allocator<U> &) noexcept {}

    T * allocate(std::size_t count)
    {
        static_assert(alignof(T) <= 16, "the scalable allocator aligns blocks to 16 bytes");
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw_bad_alloc();
        return static_cast<T *>(throwing_allocation_policy::allocate(count * sizeof(T)));
    }
    void deallocate(T * block, std::size_t) noexcept { throwing_allocation_policy::free(block); }

    template <typename U> bool operator==(const large_block_allocator<U> &) const noexcept { return true; }
};

} // namespace yvo::util
