#pragma once

// Copying into memory that is not read again soon: a large output written
// once (the cells of a result) goes to memory without being read into the
// caches first, which halves what a plain copy moves there.

#include <cstddef>

namespace yvo::simd {

// Copies `bytes` bytes from `source` to `destination` (which do not
// overlap); once it returns, the bytes are visible to any thread that
// synchronises with this one afterwards.
void stream_copy(void * destination, const void * source, std::size_t bytes) noexcept;

} // namespace yvo::simd
