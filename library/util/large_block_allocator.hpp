#pragma once

// An allocator whose blocks of 8 MiB or more get the huge-page advice and,
// once freed, stay with the scalable allocator for the next, and whose blocks
// from 1 MiB are kept for the next of their size: for tables of millions of
// entries filled at random places, whose pages faulted in one by one cost
// more than the filling.

#include "util/block_allocator.hpp"
#include "util/kept_blocks.hpp"

namespace yvo::util {

template <typename T> using large_block_allocator = block_allocator<T, kept_scalable_blocks>;

} // namespace yvo::util
