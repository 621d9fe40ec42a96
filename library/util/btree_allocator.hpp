#pragma once

// The scalable allocator for absl B-trees. A B-tree poisons the empty slots of
// its nodes for AddressSanitizer and counts on the sanitizer's own free to
// clear the poison; a block given back to tbbmalloc keeps it and trips the next
// owner of the block. So the poison is cleared before the block goes back.

#include "util/address_poison.hpp"

#include <tbb/scalable_allocator.h>

#include <cstddef>

namespace yvo::detail {

template <typename T> struct btree_allocator : tbb::scalable_allocator<T>
{
    using value_type = T;
    template <typename U> struct rebind
    {
        using other = btree_allocator<U>;
    };

    btree_allocator() noexcept = default;
    template <typename U> btree_allocator(const btree_allocator<U> &) noexcept {}

    void deallocate(T * p, std::size_t n)
    {
        util::unpoison_bytes(p, n * sizeof(T));
        tbb::scalable_allocator<T>::deallocate(p, n);
    }

    friend bool operator==(const btree_allocator &, const btree_allocator &) noexcept { return true; }
};

} // namespace yvo::detail
