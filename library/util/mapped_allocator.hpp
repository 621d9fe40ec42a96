#pragma once

// An allocator for the few large blocks of a structure that lives for one
// piece of work and goes before that work's result is complete (the hash
// table and the states of the groups a merge folds): a block of 64 KiB or
// more is mapped from the system and unmapped when freed, so its pages are
// the system's again at once. The scalable allocator keeps large freed
// blocks for the next request of their size (keep_large_blocks), and the C
// allocator keeps what it has below its own threshold: either would hold
// those bytes beside the result they were freed for. Smaller blocks come
// from the C allocator.

#include "util/block_allocator.hpp"

#include <cstddef>

namespace yvo::util {

inline constexpr std::size_t smallest_mapped_block = 64 * 1024;

struct mapped_blocks
{
    // `size` bytes aligned to 16 at least; throws std::bad_alloc.
    static void * allocate(std::size_t size);
    // `size` is the size the block was allocated with.
    static void free(void * block, std::size_t size) noexcept;
    // The bytes of the blocks mapped and not yet unmapped, in the whole
    // process: what the buffers that must not stay in a C heap hold.
    static std::size_t mapped_bytes() noexcept;
};

template <typename T> using mapped_allocator = block_allocator<T, mapped_blocks>;

// Mapped blocks for buffers made and freed back to back in the same few
// sizes (a batch's copy of its requests): up to eight freed blocks of 64 to
// 256 KiB, 1 MiB in all, stay mapped for the next request of their exact
// size, so that a bulk read's run of batches does not map, fault in and
// unmap a block each. What is kept is the process's, not a thread's, and
// goes back to the system with `give_back` (when a handle idles or closes).
struct kept_mapped_blocks
{
    static constexpr std::size_t largest_kept_block = 256 * 1024;
    static constexpr std::size_t most_kept_blocks = 8;
    static constexpr std::size_t most_kept_bytes = 1024 * 1024;

    static void * allocate(std::size_t size);
    static void free(void * block, std::size_t size) noexcept;
    static void give_back() noexcept;
    // The bytes of the freed blocks kept now.
    static std::size_t kept_bytes() noexcept;
};

} // namespace yvo::util
