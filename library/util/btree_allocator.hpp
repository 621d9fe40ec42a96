#pragma once

// The scalable allocator for absl B-trees. A B-tree poisons the empty slots of
// its nodes for AddressSanitizer and counts on the sanitizer's own free to
// clear the poison; a block given back to tbbmalloc keeps it and trips the next
// owner of the block. So the poison is cleared before the block goes back.

#include <tbb/scalable_allocator.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define YVO_BTREE_CLEARS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YVO_BTREE_CLEARS_POISON 1
#endif
#endif
#ifdef YVO_BTREE_CLEARS_POISON
#include <sanitizer/asan_interface.h>
#endif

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
#ifdef YVO_BTREE_CLEARS_POISON
        ASAN_UNPOISON_MEMORY_REGION(p, n * sizeof(T));
#endif
        tbb::scalable_allocator<T>::deallocate(p, n);
    }

    friend bool operator==(const btree_allocator &, const btree_allocator &) noexcept
    {
        return true;
    }
};

} // namespace yvo::detail
