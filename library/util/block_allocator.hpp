#pragma once

// A standard allocator over a source of raw blocks: `Blocks` supplies
//
//   static void * allocate(std::size_t size);            // throws std::bad_alloc
//   static void free(void * block, std::size_t size) noexcept;
//
// with blocks aligned to 16 bytes at least. Every allocator of one source is
// equal to every other.

#include "util/allocation_policy.hpp"

#include <cstddef>

namespace yvo::util {

template <typename T, typename Blocks> struct block_allocator
{
    using value_type = T;

    block_allocator() noexcept = default;
    template <typename U> block_allocator(const block_allocator<U, Blocks> &) noexcept {}

    T * allocate(std::size_t count)
    {
        static_assert(alignof(T) <= 16, "blocks are aligned to 16 bytes");
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw_bad_alloc();
        return static_cast<T *>(Blocks::allocate(count * sizeof(T)));
    }
    void deallocate(T * block, std::size_t count) noexcept { Blocks::free(block, count * sizeof(T)); }

    template <typename U> bool operator==(const block_allocator<U, Blocks> &) const noexcept { return true; }
};

} // namespace yvo::util
