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
#include "util/kept_block_list.hpp"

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
// size (the oldest unmapped first when a newer one needs the room), so that
// a bulk read's run of batches does not map, fault in and unmap a block
// each. What is kept is the process's, not a thread's, and goes back to the
// system with `give_back` (when a handle idles or closes).
using kept_mapped_blocks =
    kept_source_blocks<mapped_blocks, smallest_mapped_block, 256 * 1024, 8, 1024 * 1024>;

} // namespace yvo::util
