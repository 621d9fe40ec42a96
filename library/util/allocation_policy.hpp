#pragma once

#include <cstddef>

namespace yvo {

// The one routine that raises std::bad_alloc, shared by every user of the
// throwing policy so the throwing path stays out of line.
[[noreturn]] void throw_bad_alloc();

// Makes the scalable allocator keep large freed blocks for reuse (once per
// process; the large-block allocations call it).
void keep_large_blocks() noexcept;
// The allocator's huge-size threshold that call set, in bytes; 0 before.
std::size_t kept_large_block_threshold() noexcept;

// Raw byte allocation on oneTBB's scalable allocator that never returns null:
// running out of memory throws std::bad_alloc instead.
struct throwing_allocation_policy
{
    static void * allocate(std::size_t size);

    // On failure the old block is left untouched and still owned by the caller.
    static void * reallocate(void * block, std::size_t size);

    static void free(void * block) noexcept;

    // The bytes `block` holds, at least the size it was last given.
    static std::size_t usable_size(void * block) noexcept;
};

} // namespace yvo
