#include "util/allocation_policy.hpp"

#include "util/huge_pages.hpp"

#include <tbb/scalable_allocator.h>

#include <new>

namespace yvo {

void throw_bad_alloc()
{
    throw std::bad_alloc{};
}

void * throwing_allocation_policy::allocate(std::size_t size)
{
    // The scalable allocator may answer a zero-byte request with null.
    void * block = scalable_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw_bad_alloc();
    util::advise_huge_pages(block, size);
    return block;
}

void * throwing_allocation_policy::reallocate(void * block, std::size_t size)
{
    // A zero-byte realloc would free the block; keep it valid instead.
    void * moved = scalable_realloc(block, size == 0 ? 1 : size);
    if (moved == nullptr) throw_bad_alloc();
    util::advise_huge_pages(moved, size);
    return moved;
}

void throwing_allocation_policy::free(void * block) noexcept
{
    scalable_free(block);
}

} // namespace yvo
