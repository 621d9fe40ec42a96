#include "util/allocation_policy.hpp"

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace yvo {

namespace {

// Blocks this large (frames of bulk pushes and reads) ask for transparent
// huge pages: filling tens of megabytes of fresh memory page by page costs
// more than moving the bytes, and far more on virtual machines. Advice only:
// a kernel that declines it changes nothing.
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
constexpr std::size_t advised_block_bytes = 4 * huge_page_bytes;

void advise_huge_pages(void * block, std::size_t size) noexcept
{
    if (size < advised_block_bytes) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto first = (begin + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const auto last = (begin + size) & ~(huge_page_bytes - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

void throw_bad_alloc()
{
    throw std::bad_alloc{};
}

void * throwing_allocation_policy::allocate(std::size_t size)
{
    // The scalable allocator may answer a zero-byte request with null.
    void * block = scalable_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw_bad_alloc();
    advise_huge_pages(block, size);
    return block;
}

void * throwing_allocation_policy::reallocate(void * block, std::size_t size)
{
    // A zero-byte realloc would free the block; keep it valid instead.
    void * moved = scalable_realloc(block, size == 0 ? 1 : size);
    if (moved == nullptr) throw_bad_alloc();
    advise_huge_pages(moved, size);
    return moved;
}

void throwing_allocation_policy::free(void * block) noexcept
{
    scalable_free(block);
}

} // namespace yvo
