#include "util/allocation_policy.hpp"

#include "util/held_blocks.hpp"
#include "util/huge_pages.hpp"

#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace yvo {

void throw_bad_alloc()
{
    throw std::bad_alloc{};
}

// Large blocks freed go back to the allocator's cache instead of the system:
// a buffer of tens of megabytes that is filled again page by page costs more
// than moving its bytes (the system hands out every page zeroed), and a
// client reads and receives such buffers over and over. The cache gives its
// blocks back when unused, or on tidy_memory().
namespace {

constexpr std::size_t large_block_threshold = std::size_t{8} << 20;
std::atomic<std::size_t> kept_threshold{0};

// Relaxed: figures for a report, read apart from any allocation.
std::atomic<std::size_t> policy_held_count{0};
std::atomic<std::size_t> policy_held_bytes{0};
std::atomic<std::size_t> policy_held_peak{0};

void count_policy_block_held(void * block) noexcept
{
    const std::size_t bytes = scalable_msize(block);
    policy_held_count.fetch_add(1, std::memory_order_relaxed);
    const std::size_t now = policy_held_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = policy_held_peak.load(std::memory_order_relaxed);
    while (now > peak && !policy_held_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void count_policy_block_released(void * block) noexcept
{
    policy_held_count.fetch_sub(1, std::memory_order_relaxed);
    policy_held_bytes.fetch_sub(scalable_msize(block), std::memory_order_relaxed);
}

} // namespace

held_block_figures held_blocks() noexcept
{
    return {policy_held_count.load(std::memory_order_relaxed),
            policy_held_bytes.load(std::memory_order_relaxed),
            policy_held_peak.load(std::memory_order_relaxed)};
}

void keep_large_blocks() noexcept
{
    static const bool kept = [] {
        if (scalable_allocation_mode(TBBMALLOC_SET_HUGE_SIZE_THRESHOLD,
                                     static_cast<std::intptr_t>(large_block_threshold)) == TBBMALLOC_OK)
            kept_threshold.store(large_block_threshold);
        return true;
    }();
    (void)kept;
}

std::size_t kept_large_block_threshold() noexcept
{
    return kept_threshold.load();
}

void * throwing_allocation_policy::allocate(std::size_t size)
{
    if (util::is_advised_size(size)) keep_large_blocks();
    // The scalable allocator may answer a zero-byte request with null.
    void * block = scalable_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw_bad_alloc();
    count_policy_block_held(block);
    util::advise_huge_pages(block, size);
    return block;
}

void * throwing_allocation_policy::reallocate(void * block, std::size_t size)
{
    // A large block that grows moves anyway: the new one gets the huge-page
    // advice before the old bytes are copied in, not after, so that copy does
    // not fault it in page by page (what a growing receive buffer did).
    if (const std::size_t held = block == nullptr ? 0 : scalable_msize(block);
        held != 0 && size > held && util::is_advised_size(size)) {
        void * moved = allocate(size);
        std::memcpy(moved, block, held);
        free(block);
        return moved;
    }
    const std::size_t before = block == nullptr ? 0 : scalable_msize(block);
    // A zero-byte realloc would free the block; keep it valid instead.
    void * moved = scalable_realloc(block, size == 0 ? 1 : size);
    if (moved == nullptr) throw_bad_alloc();
    if (block != nullptr) {
        policy_held_count.fetch_sub(1, std::memory_order_relaxed);
        policy_held_bytes.fetch_sub(before, std::memory_order_relaxed);
    }
    count_policy_block_held(moved);
    util::advise_huge_pages(moved, size);
    return moved;
}

void throwing_allocation_policy::free(void * block) noexcept
{
    if (block == nullptr) return;
    count_policy_block_released(block);
    scalable_free(block);
}

std::size_t throwing_allocation_policy::usable_size(void * block) noexcept
{
    return scalable_msize(block);
}

} // namespace yvo
